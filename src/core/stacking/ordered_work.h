#pragma once
// Spreading per-frame work of one stacking run over a few threads.
//
// The calling thread is worker 0 and the only one that talks to the
// outside: it reports finished items in index order and polls whether to
// stop. Helper threads (std::thread, started and joined within one call)
// only run work items; items are handed out in index order from a shared
// counter. Nothing here outlives the call.

#include <functional>

// Number of workers a run uses: the machine's cores, at most two.
int StackingWorkers();

// Runs work(item, worker) for every item in [first, last) on `workers`
// threads. After each of its own items, and at the end, the calling thread
// passes every item finished so far, in index order, to done (may be
// empty), then asks stop (may be empty); true hands out no further item.
// Returns false when stopped (then not every item may have run).
bool RunOrdered(int first, int last, int workers, const std::function<void(int item, int worker)>& work,
                const std::function<void(int item)>& done, const std::function<bool()>& stop);
