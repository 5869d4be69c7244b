// How a run's stages hear of a Cancel or an abort (RunStops): the handing out of photos ends at
// either, the photos in hand at an abort, or a while after a Cancel.
#pragma once

#include <functional>
#include <stop_token>
#include <thread>

#include "gallery/run/run.h"

namespace lumetry {

// The stop the photos in hand see: an abort at once, a Cancel once a short grace has passed.
class InHandStop {
 public:
  explicit InHandStop(const RunStops& stops)
      : onAbort_(stops.abort, [this] { stop_.request_stop(); }),
        watcher_([this, cancel = stops.cancel](std::stop_token over) { Watch(cancel, over); }) {}

  std::stop_token token() const { return stop_.get_token(); }

 private:
  void Watch(std::stop_token cancel, std::stop_token over);

  std::stop_source stop_;
  std::stop_callback<std::function<void()>> onAbort_;
  std::jthread watcher_;  // last: it uses the members above, and is joined first
};

// The stops the copy stage heeds: `starting` ends the handing out of photos (a Cancel or an
// abort), `inHand` the photos being made.
struct CopyStops {
  std::stop_token starting;
  std::stop_token inHand;
};

// The stops of a run as its stages take them: an abort stops the handing out of photos as a
// Cancel does, and the photos in hand are stopped by an abort, or a while after a Cancel.
class RunStopping {
 public:
  explicit RunStopping(const RunStops& stops)
      : inHand_(stops),
        onCancel_(stops.cancel, [this] { starting_.request_stop(); }),
        onAbort_(stops.abort, [this] { starting_.request_stop(); }) {}

  std::stop_token starting() const { return starting_.get_token(); }
  CopyStops copyStops() const { return {starting_.get_token(), inHand_.token()}; }
  bool stopped() const { return starting_.stop_requested() || inHand_.token().stop_requested(); }

 private:
  InHandStop inHand_;
  std::stop_source starting_;
  std::stop_callback<std::function<void()>> onCancel_;
  std::stop_callback<std::function<void()>> onAbort_;
};

// Ends the run as cancelled: no page, and the report and the front ends say why.
void MarkCancelled(RunResult& result);

}  // namespace lumetry
