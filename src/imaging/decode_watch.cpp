#include "imaging/decode_watch.h"

#include <time.h>

#include <algorithm>

#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The budget counts the decoding thread's CPU time, not wall time: several photos decode at
// once on a machine that may be busy with other work, and a real photo must never be refused
// because it waited for a core. The decoders read from memory, so a decode never waits on a
// disk either; its CPU time is all the work the file asks for.
nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

// Budget = kBaseBudget + kBudgetPerMegapixel x megapixels (of the stored picture), times the
// build's slowdown below. Measured in a Release build on a 2-core machine, thread CPU time of
// LoadImage: the slowest real photo is the 20.4 MP Kleiber_by_Lukas_Baubkus.jpg (progressive
// as shipped) at 0.37 s against a budget of 25.4 s (69x); the slowest per megapixel among the
// test photos and the benchmark set is Picture_1A_by_freespace.jpg, 0.039 s/MP (0.06 s for
// 1.5 MP, budget 6.5 s); among tests/data the tiled test-card JP2 at 0.12 s/MP (0.04 s,
// budget 5.3 s). One second per megapixel is over 8x the slowest rate measured in any format,
// and the base keeps small pictures far from it. The codecs' own counts (JPEG scans, PNG
// chunks, TIFF strips, ...) refuse the known CPU bombs before any work; the budget is the
// backstop for what they miss, holding a worker for seconds to a minute, not many minutes.
constexpr milliseconds kBaseBudget{5000};
constexpr milliseconds kBudgetPerMegapixel{1000};

// Sanitizers and unoptimised builds run the same decode many times slower; the budget grows with
// them so the sanitized test runs see the same outcomes as the Release build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMETRY_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(LUMETRY_SANITIZED)
constexpr int kBuildSlowdown = 20;
#elif !defined(__OPTIMIZE__)
constexpr int kBuildSlowdown = 5;
#else
constexpr int kBuildSlowdown = 1;
#endif

}  // namespace

nanoseconds DecodeBudget(std::uint64_t pixels, const LoadOptions& options) {
  if (options.decodeBudget > nanoseconds::zero()) return options.decodeBudget;
  // Pixels are capped far above any budget the memory allows, so the product cannot overflow.
  const std::uint64_t capped = std::min<std::uint64_t>(pixels, std::uint64_t{1} << 36);
  const nanoseconds perPixel = nanoseconds(kBudgetPerMegapixel) / 1'000'000;
  return (kBaseBudget + perPixel * static_cast<std::int64_t>(capped)) * kBuildSlowdown;
}

DecodeWatch::DecodeWatch(const LoadOptions& options)
    : options_(options), start_(ThreadCpuTime()), budget_(DecodeBudget(0, options)) {}

void DecodeWatch::SetPixels(std::uint64_t pixels) { budget_ = DecodeBudget(pixels, options_); }

bool DecodeWatch::Stop() {
  if (reason_ != Reason::kNone) return true;
  if (options_.stop.stop_requested()) {
    reason_ = Reason::kCancelled;
  } else if (ThreadCpuTime() - start_ > budget_) {
    reason_ = Reason::kTooSlow;
  }
  return reason_ != Reason::kNone;
}

bool DecodeWatch::StopSoon() {
  if (calls_++ % 16 == 0) return Stop();
  if (options_.stop.stop_requested()) reason_ = Reason::kCancelled;
  return reason_ != Reason::kNone;
}

Error DecodeWatch::Why() const {
  return reason_ == Reason::kTooSlow ? TooSlowError() : CancelledError();
}

}  // namespace lumetry::imaging
