// Work shared out over a list of photos: each worker takes the next photo in list order until
// the list is done or the work is stopped.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace lumetry {

// Calls `work(index)` once for every index below `total`, on up to `jobs` threads (0: one per
// core; never more threads than indexes), the calling thread among them. Indexes are handed out
// in rising order. Once `stop` is requested no further index is handed out; those in hand run to
// their end. `work` must not throw: it runs on threads that have nowhere to send an exception.
// When threads cannot be had, the ones running share the work. The threads beside the calling
// one are kept between calls, waiting for the next, rather than started anew at each: a run
// calls this several times for every album. Returns how many indexes were handed out, which is
// `total` unless the work was stopped.
std::size_t ForEachPhoto(std::size_t total, int jobs, std::stop_token stop,
                         const std::function<void(std::size_t index)>& work);

// Calls `work(index)` for every index below `total` as ForEachPhoto does, whatever each call
// returns: for work on several galleries at once, each of which may end early. True when every
// call returned true.
bool ForEachAll(std::size_t total, int jobs, const std::function<bool(std::size_t index)>& work);

}  // namespace lumetry
