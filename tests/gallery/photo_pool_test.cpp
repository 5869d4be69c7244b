// The worker pool the run shares its photos out with.
#include "gallery/photo_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace lumetry {
namespace {

TEST(ForEachPhoto, EveryIndexOnceWhateverTheJobs) {
  for (const int jobs : {0, 1, 2, 4, 50}) {
    for (const std::size_t total : {0u, 1u, 3u, 100u}) {
      std::vector<std::atomic<int>> calls(total);
      const std::size_t handedOut =
          ForEachPhoto(total, jobs, {}, [&](std::size_t index) { ++calls[index]; });
      EXPECT_EQ(handedOut, total) << jobs << " jobs, " << total << " photos";
      for (std::size_t i = 0; i < total; ++i) EXPECT_EQ(calls[i], 1) << i;
    }
  }
}

TEST(ForEachPhoto, AStopHandsOutNoFurtherIndexAndFinishesThoseInHand) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(ForEachPhoto(10, 2, stop.get_token(), [](std::size_t) { FAIL(); }), 0u);

  // One worker: the stop comes from inside the fourth index, which still runs to its end.
  std::stop_source midway;
  std::vector<std::size_t> seen;
  const std::size_t handedOut = ForEachPhoto(10, 1, midway.get_token(), [&](std::size_t index) {
    if (index == 3) midway.request_stop();
    seen.push_back(index);
  });
  EXPECT_EQ(handedOut, 4u);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(ForEachPhoto, IndexesAreHandedOutInRisingOrder) {
  std::mutex mutex;
  std::vector<std::size_t> started;
  ForEachPhoto(200, 4, {}, [&](std::size_t index) {
    std::lock_guard lock(mutex);
    started.push_back(index);
  });
  ASSERT_EQ(started.size(), 200u);
  // Workers may record out of order, but no index can start before a lower one was handed out:
  // every prefix of the record holds only indexes below its length plus the workers in flight.
  for (std::size_t i = 0; i < started.size(); ++i) EXPECT_LT(started[i], i + 4) << i;
}

}  // namespace
}  // namespace lumetry
