#include "gallery/copies/photo_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/system_calls.h"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace lumetry {
namespace {

// The helper threads the calls of ForEachPhoto share. A run calls it several times for each
// album of a tree, each time for work of a few milliseconds: threads started and joined at every
// call would cost more than the work they share. A helper that is done waits for the next call
// instead, and takes any call that still wants helpers. A call starts new helpers only where too
// few are waiting, and never more than it wants in all: a call made from inside the work of
// another (the albums shared out, then each album's photos) is helped by those that are free,
// rather than by new threads beside those that are busy.
class Helpers {
 public:
  // The helpers live as long as the program: a call may come at any time, and one waiting
  // helper costs nothing.
  static Helpers& Get() {
    static Helpers* const helpers = new Helpers;
    return *helpers;
  }

  // Runs `task` on up to `wanted` helpers besides the calling thread, which runs it too; returns
  // once every helper that took it has finished it. A helper that did not take it before the
  // calling thread finished never does.
  void Share(std::size_t wanted, const std::function<void()>& task) {
    Call call{&task, wanted, 0, {}};
    std::size_t starting = 0;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(&call);
      offered_ += wanted;
      starting = offered_ > waiting_ ? std::min(offered_ - waiting_, wanted) : 0;
      starting = std::min(starting, wanted > threads_ ? wanted - threads_ : 0);
      threads_ += starting;
    }
    wake_.notify_all();
    for (; starting > 0; --starting) {
      try {
        std::thread([this] { Serve(); }).detach();
      } catch (const std::system_error&) {
        // No more threads to be had: those there share the work.
        std::lock_guard lock(mutex_);
        threads_ -= starting;
        break;
      }
    }
    // Should the task throw here, the helpers that took it still finish before it goes on.
    std::exception_ptr thrown;
    try {
      task();
    } catch (...) {
      thrown = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    if (call.untaken > 0) {
      offered_ -= call.untaken;
      call.untaken = 0;
      calls_.erase(std::find(calls_.begin(), calls_.end(), &call));
    }
    call.finished.wait(lock, [&] { return call.running == 0; });
    if (thrown) std::rethrow_exception(thrown);
  }

 private:
  struct Call {
    const std::function<void()>* task;
    std::size_t untaken;  // helpers it still wants
    std::size_t running = 0;
    std::condition_variable finished;
  };

  Helpers() {
#ifndef _WIN32
    // A child forked while helpers ran has none of them: it starts from none.
    pthread_atfork([] { Get().mutex_.lock(); }, [] { Get().mutex_.unlock(); },
                   [] {
                     Helpers& helpers = Get();
                     helpers.calls_.clear();
                     helpers.offered_ = 0;
                     helpers.waiting_ = 0;
                     helpers.threads_ = 0;
                     helpers.mutex_.unlock();
                   });
#endif
  }

  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++waiting_;
      wake_.wait(lock, [&] { return !calls_.empty(); });
      --waiting_;
      Call* call = calls_.front();
      --offered_;
      if (--call->untaken == 0) calls_.pop_front();
      ++call->running;
      lock.unlock();
      (*call->task)();
      lock.lock();
      if (--call->running == 0) call->finished.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Call*> calls_;  // those that want helpers still, in the order they came
  std::size_t offered_ = 0;  // helpers those calls want, in all
  std::size_t waiting_ = 0;  // helpers waiting for a call
  std::size_t threads_ = 0;  // helpers there are, waiting or not
};

}  // namespace

std::size_t ForEachPhoto(std::size_t total, int jobs, std::stop_token stop,
                         const std::function<void(std::size_t index)>& work) {
  if (jobs <= 0) jobs = sys::UsableProcessors();
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), total);

  std::atomic<std::size_t> next{0};
  const std::function<void()> worker = [&] {
    while (!stop.stop_requested()) {
      const std::size_t index = next.fetch_add(1);
      if (index >= total) return;
      work(index);
    }
  };
  if (threads <= 1) {
    worker();
  } else {
    Helpers::Get().Share(threads - 1, worker);
  }
  return std::min(next.load(), total);
}

bool ForEachAll(std::size_t total, int jobs, const std::function<bool(std::size_t index)>& work) {
  std::atomic<bool> all{true};
  ForEachPhoto(total, jobs, {}, [&](std::size_t index) {
    if (!work(index)) all = false;
  });
  return all;
}

}  // namespace lumetry
