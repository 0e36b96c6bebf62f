#include "base/error.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"

namespace base {
namespace {

// An error carrying a position, found again with As<>.
class PositionError : public ErrorDetail {
 public:
  PositionError(std::string message, int line) : ErrorDetail(std::move(message)), line(line) {}
  PositionError(std::string message, int line, Error cause)
      : ErrorDetail(std::move(message), std::move(cause)), line(line) {}
  int line;
};

class CodeError : public ErrorDetail {
 public:
  using ErrorDetail::ErrorDetail;
};

TEST(ErrorTest, IdentitySurvivesWrappingAndCopying) {
  const Error not_found = New("not found");
  const Error open = Wrap("open a.txt: not found", not_found);
  const Error load = Errorf("load book: %w", open);
  const Error run = Errorf("run: %w", load);

  EXPECT_EQ(run.Message(), "run: load book: open a.txt: not found");
  for (const Error* inner : {&not_found, &open, &load, &run}) {
    EXPECT_TRUE(run.Is(*inner)) << inner->Message();
  }
  // Is looks down the chain, never up.
  EXPECT_FALSE(not_found.Is(open));
  EXPECT_FALSE(open.Is(run));

  // Identity, not the message, decides.
  EXPECT_FALSE(run.Is(New("not found")));

  Error copy = not_found;
  EXPECT_TRUE(copy.Is(not_found));
  EXPECT_TRUE(run.Is(copy));

  // Each link's cause is the next one down.
  EXPECT_TRUE(run.Cause().Is(load));
  EXPECT_FALSE(run.Cause().Is(run));
  EXPECT_EQ(run.Cause().Cause().Cause().Message(), "not found");
  EXPECT_FALSE(not_found.Cause());
}

// The node lives as long as any Error refers to it, whichever way the
// Errors were copied, moved or assigned (the leak and use-after-free checks
// of the sanitizer builds watch the counting).
TEST(ErrorTest, CopiesMovesAndAssignmentsShareOneNode) {
  Error a = New("gone");
  const ErrorDetail* node = a.Detail();
  Error b = a;
  Error c = std::move(a);
  EXPECT_FALSE(a);  // a moved-from Error is empty
  EXPECT_EQ(b.Detail(), node);
  EXPECT_EQ(c.Detail(), node);

  const Error& same = b;
  b = same;  // self-assignment keeps the node
  c = std::move(c);
  EXPECT_EQ(b.Detail(), node);
  EXPECT_EQ(c.Detail(), node);

  Error other = New("other");
  other = b;  // drops "other", shares "gone"
  b = Error();
  c = Error();
  EXPECT_EQ(other.Message(), "gone");

  // Copies made and dropped on other threads.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) {
    threads.emplace_back([other] {
      for (int j = 0; j < 1000; j++) {
        Error copy = other;
        EXPECT_TRUE(copy.Is(other));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(other.Message(), "gone");
}

TEST(ErrorTest, AsFindsTheFirstDetailOfThatType) {
  const Error inner = Make<PositionError>("bad tag", 12);
  const Error outer = Make<PositionError>("in chapter: bad tag", 3, inner);
  const Error wrapped = Errorf("convert: %w", outer);

  const PositionError* pos = wrapped.As<PositionError>();
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->line, 3);  // the outermost one
  EXPECT_EQ(pos->Message(), "in chapter: bad tag");
  ASSERT_NE(inner.As<PositionError>(), nullptr);
  EXPECT_EQ(inner.As<PositionError>()->line, 12);

  EXPECT_EQ(wrapped.As<CodeError>(), nullptr);
  EXPECT_EQ(New("plain").As<PositionError>(), nullptr);
  EXPECT_EQ(Error().As<ErrorDetail>(), nullptr);

  // The base type matches any error, starting with the outermost.
  ASSERT_NE(wrapped.As<ErrorDetail>(), nullptr);
  EXPECT_EQ(wrapped.As<ErrorDetail>()->Message(), "convert: in chapter: bad tag");

  // A custom detail keeps its identity like any other error.
  EXPECT_TRUE(wrapped.Is(inner));
}

TEST(ErrorTest, EmptyErrorMeansSuccess) {
  const Error none;
  const Error some = New("x");

  EXPECT_FALSE(none);
  EXPECT_TRUE(some);
  EXPECT_EQ(none.Message(), "");
  EXPECT_FALSE(none.Cause());
  EXPECT_EQ(none.Detail(), nullptr);

  // An empty target matches only an empty error.
  EXPECT_TRUE(none.Is(Error()));
  EXPECT_FALSE(some.Is(none));
  EXPECT_FALSE(Wrap("y", some).Is(none));
  EXPECT_FALSE(none.Is(some));
}

TEST(ErrorTest, ErrorfWrapsOnlyWithW) {
  const Error not_found = New("not found");
  struct Case {
    const char* name;
    Error err;
    std::string want_message;
    bool want_wrapped;
  };
  const Case cases[] = {
      {"%w", Errorf("open %q: %w", "a.txt", not_found), "open \"a.txt\": not found", true},
      {"%v", Errorf("open %q: %v", "a.txt", not_found), "open \"a.txt\": not found", false},
      {"%s", Errorf("open %q: %s", "a.txt", not_found), "open \"a.txt\": not found", false},
      {"%w of empty", Errorf("open: %w", Error()), "open: %!w(<nil>)", false},
      {"%w of a string", Errorf("open: %w", "not found"), "open: %!w(string=not found)", false},
      {"no verbs", Errorf("not found"), "not found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.err);
    EXPECT_EQ(c.err.Message(), c.want_message);
    EXPECT_EQ(c.err.Is(not_found), c.want_wrapped);
    EXPECT_EQ(static_cast<bool>(c.err.Cause()), c.want_wrapped);
  }
}

TEST(ErrorTest, EveryConstructionIsANewIdentity) {
  const Error a = Errorf("same");
  const Error b = Errorf("same");
  EXPECT_EQ(a.Message(), b.Message());
  EXPECT_FALSE(a.Is(b));
  EXPECT_FALSE(New("same").Is(New("same")));
  const Error cause = New("c");
  EXPECT_FALSE(Wrap("w", cause).Is(Wrap("w", cause)));
}

}  // namespace
}  // namespace base
