#include "gallery/copies/photo_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "base/system_calls.h"

namespace lumetry {

std::size_t ForEachPhoto(std::size_t total, int jobs, std::stop_token stop,
                         const std::function<void(std::size_t index)>& work) {
  if (jobs <= 0) jobs = sys::UsableProcessors();
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), total);

  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    while (!stop.stop_requested()) {
      const std::size_t index = next.fetch_add(1);
      if (index >= total) return;
      work(index);
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back(worker);
      } catch (const std::system_error&) {
        break;  // no more threads to be had
      }
    }
    worker();
  }  // the helpers are joined here
  return std::min(next.load(), total);
}

}  // namespace lumetry
