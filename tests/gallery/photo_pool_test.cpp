// The worker pool the run shares its photos out with.
#include "gallery/copies/photo_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/system_calls.h"

#ifdef __linux__
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// The helpers are shared by every call: calls made at once from several threads, and calls made
// from inside the work of another, each get every index once and return.
TEST(ForEachPhoto, CallsAtOnceAndCallsWithinCallsEachFinish) {
  constexpr std::size_t kOuter = 8, kInner = 50;
  std::vector<std::atomic<int>> calls(kOuter * kInner);
  std::vector<std::thread> callers;
  for (int caller = 0; caller < 3; ++caller) {
    callers.emplace_back([&] {
      ForEachPhoto(kOuter, 3, {}, [&](std::size_t outer) {
        ForEachPhoto(kInner, 2, {}, [&](std::size_t inner) { ++calls[outer * kInner + inner]; });
      });
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], 3) << i;
}

#ifdef __linux__
// As under `taskset -c N`: a child pinned to `count` of the processors the test may use has
// that many usable (where no CPU quota allows fewer), and the pool's default runs that many
// threads at most. Exits 0 when so.
int PinnedChild(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 2;
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &pinned);
      ++taken;
    }
  }
  if (sched_setaffinity(0, sizeof pinned, &pinned) != 0) return 3;
  if (sys::UsableProcessors() != count) return 4;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  ForEachPhoto(64, 0, {}, [&](std::size_t) {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  return threads.size() <= static_cast<std::size_t>(count) ? 0 : 5;
}

// Work shared out over the albums whose albums share out their photos in turn runs on no more
// threads than the jobs asked for, not on jobs times jobs. In a child, which starts with no
// helper left by the tests before. Exits 0 when so.
int NestedChild() {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  ForEachPhoto(8, 2, {}, [&](std::size_t) {
    ForEachPhoto(50, 2, {}, [&](std::size_t) {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
  });
  return threads.size() <= 2 ? 0 : 1;
}

TEST(ForEachPhoto, CallsWithinCallsRunOnTheJobsAskedFor) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(NestedChild());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ForEachPhoto, DefaultJobsAreTheProcessorsItMayUse) {
  const int usable = sys::UsableProcessors();
  EXPECT_GE(usable, 1);
  EXPECT_LE(usable, static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u)));
  for (const int count : {1, 2}) {
    if (count > usable) continue;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(PinnedChild(count));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 4: the count was not the affinity's; 5: the pool ran more threads than that.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "pinned to " << count;
  }
}
#endif

}  // namespace
}  // namespace lumetry
