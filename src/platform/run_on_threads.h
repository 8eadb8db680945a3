// Work shared out over a few threads: the one place that starts threads for
// a run's pieces of work (the pages of a site, the help files of a
// collection, the files being written).
#ifndef LORVANE_PLATFORM_RUN_ON_THREADS_H_
#define LORVANE_PLATFORM_RUN_ON_THREADS_H_

#include <cstddef>
#include <functional>

#include "platform/platform.h"

namespace lorvane {

// Calls `work(k)` once for every k from 0 to count - 1, on up to `threads`
// threads at once, the calling thread one of them; the ks are taken in
// order, each by the first thread free. A thread that the system cannot
// start leaves its share to the others. The first exception that a call
// throws is thrown again once every thread has stopped; the ks not yet
// taken by then are left.
void RunOnThreads(unsigned threads, size_t count,
                  const std::function<void(size_t)>& work);

// The threads that a run's work may use by default: one per processor the
// process may run on, at most `most`.
unsigned DefaultThreads(Platform& platform, unsigned most);

}  // namespace lorvane

#endif  // LORVANE_PLATFORM_RUN_ON_THREADS_H_
