// The search pass of the R function: the subsets of one pass evaluated by
// several threads, in rounds, with the same result as the single-threaded
// search (the same NBEST, DIR, NSIN, and on a collapse the same EVEC). Between
// rounds the calling thread may report progress and stop the pass.
#ifndef QUORVANE_PARALLEL_H
#define QUORVANE_PARALLEL_H

#include <vector>

#include "search/search.h"

namespace quorvane {

struct ParallelSearch {
    int threads = 1;
    // Called on the calling thread after every round with the subsets done and
    // the subsets of the pass; returning false stops the search.
    bool (*between_rounds)(void* context, long long done, long long total) = nullptr;
    void* context = nullptr;
    bool stopped = false;  // a between_rounds call said stop

    // Work arrays for n rows in dimension p; the first thread works in the
    // caller's own arrays.
    void reserve(index_t n, int p);
    Pass pass();

    // A run of consecutive subsets and what became of it.
    struct Run {
        int first_seed = 0, count = 0;  // generator state at its start, length
        int nsin = 0, nbest = 0;
        bool improved = false;
        int ending = 0;  // 0 none, 1 a count of 0, 2 a collapse
        std::vector<double> best, evec;  // best direction; eigenvectors of a collapse
    };
    // One thread's work arrays.
    struct Lane {
        bool callers = false;  // works in the caller's arrays
        std::vector<double> work, evec, eval, cov, xmean, proj, tval;
        std::vector<int> jsamp, isignc, stklo, stkhi, iresp, iwt, nposg, ntotg, idx, ncum0, ncum1;
        void reserve(index_t n, int p);
        SearchArrays arrays(const SearchArrays& shared);
        void run(Run& r, const SearchArrays& shared, int nu, int np, double eps, bool prune,
                 int beat);
    };
    std::vector<Lane> lanes;
    std::vector<Run> runs;
};

} // namespace quorvane

#endif
