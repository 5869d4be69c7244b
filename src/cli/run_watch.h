// What lumetry-cli shows and takes while a run goes: its progress on the terminal, and Ctrl+C.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text.h"
#include "cli/console.h"
#include "gallery/run/run.h"

namespace lumetry::cli {

// Shows "count/total name" on one terminal line while photos finish.
class TerminalProgress : public RunObserver {
 public:
  TerminalProgress(bool enabled, bool escapes) : enabled_(enabled), escapes_(escapes) {}
  // Said even with --quiet: a run that seems to hang must say what it waits for.
  void Waiting() override { WriteErr("lumetry-cli: " + std::string(kWaitingText) + "\n"); }
  // A run about to remake the copies of every photo says so before it starts, since that is
  // seldom meant when it comes from a setting that changed.
  void Planned(const CopyPlan& plan, const std::vector<std::string>& names) override {
    const int remade = plan.remadePhotos();
    if (remade == 0 || remade != static_cast<int>(names.size())) return;
    std::string why;
    for (const std::string& reason : plan.photos.front().reasons) {
      why += (why.empty() ? "" : ", ") + reason;
    }
    WriteErr("lumetry-cli: remaking the copies of all " + std::to_string(remade) +
             " photos: " + VisibleText(why) + "\n");
  }
  void Progress(int done, int total, std::string_view name) override {
    if (!enabled_) return;
    // A file name is the folder owner's text: control bytes in it must not drive the terminal.
    const std::string line =
        std::to_string(done) + "/" + std::to_string(total) + " " + VisibleText(name);
    if (escapes_) {
      WriteErr("\r\033[K" + line);
    } else {
      // Blanks over what the longer line before left.
      const int width = Columns(line);
      WriteErr("\r" + line + std::string(std::max(0, width_ - width), ' '));
      width_ = width;
    }
    shown_ = true;
  }
  void Finish() {
    if (!shown_) return;
    WriteErr(escapes_ ? "\r\033[K" : "\r" + std::string(width_, ' ') + "\r");
  }

 private:
  // The columns `text` takes on a terminal, never fewer: a character from U+1000 up is counted
  // as two, since the wide ones (CJK, most emoji) are there.
  static int Columns(std::string_view text) {
    int columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if ((byte & 0xC0) == 0x80) continue;  // inside a character
      columns += byte >= 0xE1 ? 2 : 1;      // a lead byte from E1 starts U+1000 or above
    }
    return columns;
  }

  bool enabled_;
  bool escapes_;
  bool shown_ = false;
  int width_ = 0;
};

// Takes Ctrl+C (and SIGTERM, or Ctrl+Break) on a thread of its own. The first cancels like the
// Cancel button: photos in hand finish, no page is written. The second aborts: the photos in
// hand stop too, and once the run has cleaned up the program ends as an interrupted program
// does. A run that cannot clean up within kAbortGrace is left as it is; the next run removes
// what it left.
class InterruptWatcher {
 public:
  static constexpr auto kAbortGrace = std::chrono::seconds(2);

  InterruptWatcher() : thread_([this](std::stop_token over) { Watch(over); }) {}
  // Wakes the watcher and joins it; if the run was aborted, ends the program.
  ~InterruptWatcher() {
    thread_.request_stop();
    // Without the wake-up, joining waits out the watcher's poll: up to 0.1 s on every run.
    interrupts_.Wake(thread_);
    thread_.join();
    if (const int interrupt = abortedBy_.load()) EndBy(interrupt);
  }
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  RunStops stops() const { return {cancel_.get_token(), abort_.get_token()}; }

 private:
  void Watch(std::stop_token over) {
    std::optional<std::chrono::steady_clock::time_point> abortedAt;
    while (!over.stop_requested()) {
      if (abortedAt && std::chrono::steady_clock::now() - *abortedAt > kAbortGrace) {
        EndBy(abortedBy_.load());
      }
      const int interrupt = interrupts_.Next(std::chrono::milliseconds(100));
      if (interrupt == 0) continue;
      if (!cancel_.stop_requested()) {
        cancel_.request_stop();
      } else if (!abortedAt) {
        abortedBy_ = interrupt;
        abort_.request_stop();
        abortedAt = std::chrono::steady_clock::now();
      }
    }
  }

  // Set up before the thread starts: every thread the run starts inherits what it set.
  Interrupts interrupts_;
  std::stop_source cancel_;
  std::stop_source abort_;
  std::atomic<int> abortedBy_{0};
  std::jthread thread_;
};

}  // namespace lumetry::cli
