// Clean interruption: SIGINT, SIGTERM and SIGHUP end the run after every
// temporary file the process made is removed, so that an interrupted run
// leaves the output directory as it found it (earlier outputs untouched).
#pragma once

#include <cstdint>
#include <string>

namespace cli {

class Console;

// The jobs and temporary files of this process that an interruption must
// know about. All operations are safe from any thread.
namespace interrupt {

// Marks an input as being worked on until the returned id is passed to
// EndJob; an interruption names the inputs still marked.
uint64_t BeginJob(const std::string& input);
void EndJob(uint64_t id);

// Runs `create` (which makes the temporary file `*name`) and records the
// file for removal on interruption; both happen under one lock, so a signal
// never finds a file made but not yet recorded. Returns what `create` did.
template <class Fn>
auto CreateTracked(std::string* name, Fn create);

// Runs `finish` (which renames or removes the temporary file `name`) and,
// when it succeeds, forgets the file, under the same lock: an interruption
// either removes the file before `finish` runs or finds it already gone.
template <class Fn>
auto FinishTracked(const std::string& name, Fn finish);

// Blocks the three signals in the calling thread (and so in every thread it
// starts afterwards) and starts a thread that waits for them. On the first
// one it removes the recorded temporary files, writes through `console`
// which inputs were interrupted, and ends the process with 128 + the signal
// number. Call once, from main, before any other thread exists.
void InstallHandler(Console* console);

// Implementation details of the templates above.
void lock();
void unlock();
void track(const std::string& name);
void untrack(const std::string& name);

template <class Fn>
auto CreateTracked(std::string* name, Fn create) {
  lock();
  auto result = create();
  if (!result && !name->empty()) track(*name);
  unlock();
  return result;
}

template <class Fn>
auto FinishTracked(const std::string& name, Fn finish) {
  lock();
  auto result = finish();
  if (!result) untrack(name);
  unlock();
  return result;
}

}  // namespace interrupt
}  // namespace cli
