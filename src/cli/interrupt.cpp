/*
 * Keeps one process-wide registry of running jobs and temporary files and turns the first handled
 * signal into an orderly exit. Working threads enter and remove their jobs and files under the
 * registry's mutex. A detached thread waits in sigwait and, once woken, takes that mutex for good,
 * reports and ends the process.
 */
#include "cli/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/format.h"
#include "cli/console.h"

namespace cli::interrupt {

namespace {

struct registry {
  std::mutex mu;
  uint64_t next_job = 1;
  std::map<uint64_t, std::string> jobs;  // in order of starting
  std::set<std::string> temps;
};

registry& reg() {
  static registry r;
  return r;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "a signal";
}

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Removes the temporary files and ends the process. The registry lock is
// taken and never given back: no job can create, rename or forget a file
// between the removal and the exit.
[[noreturn]] void interrupted(int sig, Console* console) {
  registry& r = reg();
  r.mu.lock();
  size_t removed = 0;
  for (const std::string& name : r.temps) {
    // A file that could not be unlinked, for example because it is already gone, is not counted.
    if (::unlink(name.c_str()) == 0) removed++;
  }
  std::string text = base::Sprintf("\nInterrupted by %s", signalName(sig));
  if (!r.jobs.empty()) {
    text += "; stopped working on";
    const char* sep = " ";
    for (const auto& [id, input] : r.jobs) {
      text += sep + base::Sprintf("%q", input);
      sep = ", ";
    }
  }
  text += base::Sprintf("; %d temporary %s removed\n", static_cast<int>(removed),
                        removed == 1 ? "file" : "files");
  // _exit does not flush stdio buffers, so pending output would be lost without this.
  std::fflush(stdout);
  console->Write(true, text);
  ::_exit(128 + sig);
}

}  // namespace

uint64_t BeginJob(const std::string& input) {
  registry& r = reg();
  std::lock_guard g(r.mu);
  uint64_t id = r.next_job++;
  r.jobs.emplace(id, input);
  return id;
}

void EndJob(uint64_t id) {
  registry& r = reg();
  std::lock_guard g(r.mu);
  r.jobs.erase(id);
}

void lock() { reg().mu.lock(); }
void unlock() { reg().mu.unlock(); }
// The caller must already hold lock(), as the templates in the header do; the mutex is not
// recursive, so it cannot be taken again here.
void track(const std::string& name) { reg().temps.insert(name); }
void untrack(const std::string& name) { reg().temps.erase(name); }

void InstallHandler(Console* console) {
  sigset_t set = handledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, console] {
    int sig = 0;
    // sigwait returns an error number on failure, and sig is meaningful only after 0.
    while (sigwait(&set, &sig) != 0) {
    }
    interrupted(sig, console);
  }).detach();
}

}  // namespace cli::interrupt
