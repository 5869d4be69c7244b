// The one question every decoder asks inside its work: should it stop now, because the caller
// asked it to or because the file has used up its decode budget? Internal to the image layer.
#pragma once

#include <chrono>
#include <cstdint>

#include "imaging/image.h"

namespace lumetry::imaging {

// A decode's CPU-time budget for a picture of `pixels` pixels, in this build (see the .cpp for
// the formula and what it was measured against). `options.decodeBudget`, when set, wins.
std::chrono::nanoseconds DecodeBudget(std::uint64_t pixels, const LoadOptions& options);

// Made by a codec when it starts: from then on it counts the CPU time of the calling thread.
// Until SetPixels, the budget is the one for a picture of no pixels (the fixed base), which
// covers reading a header. Stop() is cheap enough for every place a codec looks at the stop
// token (a clock read); Why() then gives the error to return.
class DecodeWatch {
 public:
  explicit DecodeWatch(const LoadOptions& options);

  // Sets the budget from the picture's size, once the header has given it.
  void SetPixels(std::uint64_t pixels);

  // True once a stop was requested or the budget is spent; stays true.
  bool Stop();

  // Stop() for loops that ask many times a millisecond, such as once per decoded row: the stop
  // token is looked at every time, the clock (a system call) one time in 16.
  bool StopSoon();

  // CancelledError() after a stop request, TooSlowError() after the budget ran out.
  Error Why() const;

 private:
  const LoadOptions& options_;
  std::chrono::nanoseconds start_;
  std::chrono::nanoseconds budget_;
  enum class Reason { kNone, kCancelled, kTooSlow } reason_ = Reason::kNone;
  unsigned calls_ = 0;  // of StopSoon
};

// The error of a decode that ran past its budget.
inline Error TooSlowError() {
  return Error{"", "", "takes too long to decode", ErrorKind::kTooSlow};
}

}  // namespace lumetry::imaging
