// Decoding throughput, reported as bytes of input per second.
//
//   build/<dir>/bench/decoder_bench --benchmark_filter=Decode

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "encoding/encoding.h"

namespace {

constexpr size_t kInputSize = 1 << 20;

// Prose-like text: runs of ASCII letters and spaces, and every `every`
// characters one drawn from `others` (whole encoded sequences).
std::string MakeText(const std::vector<std::string>& others, int every) {
  std::mt19937 rng(42);
  std::string s;
  while (s.size() < kInputSize) {
    if (every > 0 && rng() % every == 0) {
      s += others[rng() % others.size()];
    } else if (rng() % 6 == 0) {
      s += ' ';
    } else {
      s += static_cast<char>('a' + rng() % 26);
    }
  }
  return s;
}

// Shift_JIS: ASCII mixed with kanji from lead bytes 0x89..0x97, whose
// trail bytes are all mapped.
std::string MakeShiftJis(int every) {
  std::vector<std::string> kanji;
  for (int lead = 0x89; lead <= 0x97; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; trail += 7) {
      if (trail == 0x7F) continue;
      kanji.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  return MakeText(kanji, every);
}

void Run(benchmark::State& state, const char* name, const std::string& in) {
  const encoding::Encoding& e = *encoding::ByName(name);
  auto d = e.NewDecoder();
  std::string out;
  for (auto _ : state) {
    out.clear();
    d->Decode(in, true, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_DecodeUtf8Ascii(benchmark::State& state) {
  static const std::string in = MakeText({}, 0);
  Run(state, "UTF-8", in);
}
BENCHMARK(BM_DecodeUtf8Ascii);

// Mostly Latin text with accented letters (two-byte sequences).
void BM_DecodeUtf8Latin(benchmark::State& state) {
  static const std::string in =
      MakeText({"\xC3\xA9", "\xC3\xA8", "\xC3\xBC", "\xC5\x93"}, 12);
  Run(state, "UTF-8", in);
}
BENCHMARK(BM_DecodeUtf8Latin);

// Japanese-like UTF-8: mostly three-byte sequences.
void BM_DecodeUtf8Cjk(benchmark::State& state) {
  static const std::string in =
      MakeText({"\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE3\x81\xAE", "\xE3\x80\x82"}, 1);
  Run(state, "UTF-8", in);
}
BENCHMARK(BM_DecodeUtf8Cjk);

void BM_DecodeWindows1252(benchmark::State& state) {
  static const std::string in = MakeText({"\xE9", "\xE8", "\xFC", "\x93", "\x94"}, 12);
  Run(state, "windows-1252", in);
}
BENCHMARK(BM_DecodeWindows1252);

void BM_DecodeShiftJis(benchmark::State& state) {
  static const std::string in = MakeShiftJis(1);
  Run(state, "Shift_JIS", in);
}
BENCHMARK(BM_DecodeShiftJis);

void BM_DecodeShiftJisMostlyAscii(benchmark::State& state) {
  static const std::string in = MakeShiftJis(10);
  Run(state, "Shift_JIS", in);
}
BENCHMARK(BM_DecodeShiftJisMostlyAscii);

}  // namespace

BENCHMARK_MAIN();
