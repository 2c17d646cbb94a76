// Splitting a loop over rows (or columns) across a few worker threads that stay up between
// calls, so the change finder's passes over a picture use the cores the process may run on.
#pragma once
#include <functional>

namespace levelgen {

// Calls `work(begin, end)` on disjoint ranges covering [0, count), at most one range per
// thread, and returns when all are done. Each range is at least `grain` long. A call made
// while another is running (from a second thread) runs on its caller's thread alone, so the
// results never depend on how the work was split.
void ParallelFor(int count, int grain, const std::function<void(int begin, int end)>& work);

// How many threads ParallelFor uses: the cores this process may run on, at most 8.
int ParallelThreads();

}  // namespace levelgen
