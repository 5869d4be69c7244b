#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/console.h"

namespace lumetry::cli {
namespace {

// Ctrl+C (SIGINT) and SIGTERM, taken on the watcher's thread, so that stopping needs nothing
// unsafe inside a signal handler; SIGUSR1 only wakes the watcher when the run is over.
const sigset_t& WatchedSignals() {
  static const sigset_t signals = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
  }();
  return signals;
}

}  // namespace

std::vector<std::string> CommandLineWords(int argc, char** argv) { return {argv, argv + argc}; }

Terminal PrepareTerminal() { return {isatty(STDERR_FILENO) != 0, true}; }

// stderr is unbuffered: this is one write.
void WriteErr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::string SystemLocale() { return ""; }

Interrupts::Interrupts() {
  // Blocked before any other thread starts, so that every thread inherits the mask and only the
  // watcher ever takes these signals.
  pthread_sigmask(SIG_BLOCK, &WatchedSignals(), nullptr);
}

int Interrupts::Next(std::chrono::milliseconds wait) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const timespec time{static_cast<time_t>(seconds.count()),
                      static_cast<long>((wait - seconds).count() * 1'000'000)};
  const int signal = sigtimedwait(&WatchedSignals(), nullptr, &time);
  return signal == SIGINT || signal == SIGTERM ? signal : 0;
}

void Interrupts::Wake(std::jthread& watcher) { pthread_kill(watcher.native_handle(), SIGUSR1); }

// The signal's own default action, with the signal unblocked.
[[noreturn]] void EndBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached: the signal's default action ends the program
}

}  // namespace lumetry::cli
