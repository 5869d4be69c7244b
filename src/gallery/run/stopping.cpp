#include "gallery/run/stopping.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace lumetry {
namespace {

// How long the photos in hand get to finish after a Cancel before their decodes are stopped as
// by an abort: long enough for an ordinary photo, short enough that a Cancel never waits on a
// slow one.
constexpr auto kCancelGrace = std::chrono::milliseconds(500);

}  // namespace

void InHandStop::Watch(std::stop_token cancel, std::stop_token over) {
  std::mutex mutex;
  std::condition_variable_any wake;
  const std::stop_callback onCancel(cancel, [&] {
    std::lock_guard lock(mutex);
    wake.notify_all();
  });
  std::unique_lock lock(mutex);
  if (!wake.wait(lock, over, [&] { return cancel.stop_requested(); })) return;  // run over
  wake.wait_for(lock, over, kCancelGrace, [] { return false; });
  if (!over.stop_requested()) stop_.request_stop();
}

void MarkCancelled(RunResult& result) {
  result.end = RunEnd::kCancelled;
  result.error = Error{"", "", std::string(kCancelledText), ErrorKind::kCancelled};
}

}  // namespace lumetry
