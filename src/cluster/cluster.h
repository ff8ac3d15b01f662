// Lanes on the workers of an R cluster: the pass lays out each round's runs
// with their generator states as it does for threads, and two R functions of
// the R side carry them to the workers and the runs' results back. The rows
// of a pass go out once, before its first round. Results merge in run order
// in the pass loop, so they are those of one lane.
#ifndef QUORVANE_CLUSTER_H
#define QUORVANE_CLUSTER_H

#include <R.h>
#include <Rinternals.h>

#include <stdexcept>
#include <vector>

#include "search/search.h"

namespace quorvane {

// body(data) under R_ToplevelExec, with SIGINT held back until it returns;
// false when an R error (or an interrupt) ended it.
bool shielded(void (*body)(void*), void* data);

// Every worker failed, or the R side could not send or collect a round:
// what it said.
struct ClusterFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The R side was stopped by what it could not catch: an interrupt where
// SIGINT cannot be held back, or an R error such as a lack of memory (R has
// printed it). The search stops as for an interrupt.
struct ClusterInterrupt {};

class ClusterLanes : public Lanes {
public:
    // send_rows(xu, mult, sign, eps) and evaluate_runs(first_seed, count,
    // beat, prune) are R functions (kept alive by the caller); lanes is how
    // many runs the workers take at once; p the most dimensions of a pass.
    ClusterLanes(SEXP send_rows, SEXP evaluate_runs, int lanes, int p);

    int count() const override { return lanes_; }
    Run* runs(int np) override;  // a new pass: its rows go out before its first round
    Vec<int> scratch() override { return vec(scratch_.data(), extent(p_)); }
    int evaluate(Run* runs, int nruns, const RunJob& job, const SearchWork& own) override;

private:
    SEXP send_rows_, evaluate_runs_;
    int lanes_, p_;
    bool rows_sent_ = false;
    std::vector<double> best_;
    std::vector<int> scratch_;
    std::vector<Run> runs_;
};

} // namespace quorvane

#endif
