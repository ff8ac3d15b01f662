// Lanes on threads for the search of the R function: the subsets of a pass
// go out in runs to several threads, with the same result as one lane (the
// same NBEST, DIR, NSIN and work arrays). Every buffer a thread touches is
// sized before the threads start, so that nothing a thread does can throw.
#ifndef QUORVANE_THREADS_H
#define QUORVANE_THREADS_H

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "search/search.h"

namespace quorvane {

class ThreadLanes : public Lanes {
public:
    // Work arrays for n rows in at most p dimensions, for `threads` lanes
    // (the first works in the caller's arrays); throws std::bad_alloc.
    ThreadLanes(int threads, index_t n, int p);

    int count() const override { return static_cast<int>(work_.size()) + 1; }
    Run* runs(int np) override;
    Vec<int> scratch() override { return vec(scratch_.data(), extent(p_)); }
    int evaluate(Run* runs, int nruns, const RunJob& job, const SearchWork& own) override;
    int threads() const override { return count(); }
    void for_chunks(int nchunks, const std::function<void(int, int)>& body) override;

private:
    int p_;
    // the lanes' work arrays, left unset: the search writes each entry
    // before it reads it, and each lane first touches its own pages
    std::unique_ptr<double[]> doubles_;
    std::unique_ptr<int[]> ints_;
    std::vector<double> best_;
    std::vector<int> scratch_;
    std::vector<SearchWork> work_;  // lanes 2, 3, ...
    std::vector<Run> runs_;
    std::vector<std::atomic<int>> bests_;  // the round's bests, shared by its runs
};

// Calls body(c) for every chunk c in 0..nchunks-1 on up to `threads` threads
// (the caller's among them); each chunk exactly once, in no fixed order, so
// a body must write only its chunk's own results.
//
// The contract of every body run on threads (here and in the lanes): it
// works on raw views taken on R's thread before the threads start (never
// REAL(), INTEGER() or any other call into R, which is for R's thread
// alone) and on buffers sized before they start (it allocates nothing).
// Should a body throw all the same, the chunks not yet begun are skipped,
// every thread is joined, and the first exception is rethrown here, on the
// caller's thread.
void for_chunks(int nchunks, int threads, const std::function<void(int)>& body);

// The same, body(c, lane) told which of the lanes 0..threads-1 runs it, so
// that it may use that lane's buffers.
void for_chunks_in_lanes(int nchunks, int threads, const std::function<void(int, int)>& body);

} // namespace quorvane

#endif
