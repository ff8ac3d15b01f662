// The 0/1 program of the exact search, solved by COIN-OR's Cbc when the
// package was built with it: a least-weight set of items meeting every one
// of a family of subsets (a hitting set),
//
//   min sum_j weight_j x_j  over  sum_{j in S} x_j >= 1 for every subset S,
//   x_j in {0, 1}.
//
// The R side checks that the set returned meets every subset; what it takes
// from the solver unchecked is that no lighter set exists (its proven
// optimum, or its bound when the node budget or a time limit stops it).
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "entries/entries.h"

#ifdef QUORVANE_HAVE_CBC
#include <CbcEventHandler.hpp>
#include <CbcModel.hpp>
#include <CbcSolver.hpp>
#include <OsiClpSolverInterface.hpp>
#include <string>
#endif

namespace {

#ifdef QUORVANE_HAVE_CBC
struct Solved {
    std::vector<int> chosen;  // 0-based items
    bool optimal = false;
    bool interrupted = false;
    double bound = 0;         // no lighter set exists
    int nodes = 0;            // of the branch and bound, for the caller's budget
};

// Stops the branch and bound at its next event (a node done, a solution
// found, ...) once `stop` is set. The solver calls it on its own thread and
// works on copies of it, so the flag lives outside.
class StopOnFlag : public CbcEventHandler {
public:
    explicit StopOnFlag(const std::atomic<bool>* stop) : stop_(stop) {}
    CbcAction event(CbcEvent) override { return stop_->load() ? stop : noAction; }
    CbcEventHandler* clone() const override { return new StopOnFlag(*this); }

private:
    const std::atomic<bool>* stop_;
};

// Runs solve() on a thread of its own while R's thread looks for an
// interrupt every 20 ms (R's API is for R's thread alone) and raises `stop`
// when it sees one; returns whether it did. Exceptions of solve() are
// rethrown here.
bool run_watched(const std::function<void()>& solve, std::atomic<bool>& stop)
{
    std::mutex m;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            solve();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m);
        done = true;
        finished.notify_one();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; }))
            if (!stop.load()) {
                lock.unlock();
                if (quorvane::interrupt_pending()) stop.store(true);
                lock.lock();
            }
    }
    worker.join();
    if (error) std::rethrow_exception(error);
    return stop.load();
}

// The program column by column: item j's column holds a 1 in the row of
// every subset containing it. `start` is the chosen set to begin from.
Solved solve_hitting(int nitems, const std::vector<std::vector<int>>& subsets,
                     const double* weight, const std::vector<int>& start, double seconds,
                     int nodes)
{
    std::vector<std::vector<int>> rows_of_item(nitems);
    for (int s = 0; s < static_cast<int>(subsets.size()); ++s)
        for (int j : subsets[s]) rows_of_item[j].push_back(s);
    std::vector<CoinBigIndex> colstart{0};
    std::vector<int> index;
    for (int j = 0; j < nitems; ++j) {
        index.insert(index.end(), rows_of_item[j].begin(), rows_of_item[j].end());
        colstart.push_back(static_cast<CoinBigIndex>(index.size()));
    }
    std::vector<double> value(index.size(), 1.0), lb(nitems, 0.0), ub(nitems, 1.0),
        rowlb(subsets.size(), 1.0), rowub(subsets.size(), 1e30);
    OsiClpSolverInterface empty;
    CbcModel model(empty);
    CbcSolverUsefulData defaults;
    CbcMain0(model, defaults);
    model.setLogLevel(0);
    OsiSolverInterface* solver = model.solver();
    solver->loadProblem(nitems, static_cast<int>(subsets.size()), colstart.data(), index.data(),
                        value.data(), lb.data(), ub.data(), weight, rowlb.data(), rowub.data());
    for (int j = 0; j < nitems; ++j) solver->setInteger(j);
    // weights are integers: a gap below 1 is none
    model.setAllowableGap(0.5);
    if (seconds > 0) model.setMaximumSeconds(seconds);
    if (!start.empty()) {  // by the columns' names, as the solver takes a start
        std::vector<std::string> names(nitems);
        std::vector<const char*> name_of(nitems);
        std::vector<double> values(nitems, 0.0);
        for (int j = 0; j < nitems; ++j) {
            names[j] = solver->getColName(j);
            name_of[j] = names[j].c_str();
        }
        for (int j : start) values[j] = 1.0;
        model.setMIPStart(nitems, name_of.data(), values.data());
    }
    Solved out;
    std::atomic<bool> stop{false};
    const StopOnFlag handler(&stop);
    model.passInEventHandler(&handler);
    // One thread: the same search on every machine (Cbc runs it on a thread
    // of its own). Measured on the programs of the exact search (hundreds
    // of subsets of at most p + 2 rows): cuts, strong branching and the
    // heuristics cost more than they save there (the caller's start is
    // already a set that meets every subset).
    // The node limit goes in with the solver's parameters, which would
    // otherwise set their own.
    const std::string most_nodes = std::to_string(nodes > 0 ? nodes : INT_MAX);
    const char* argv[] = {"quorvane", "-threads", "1", "-cuts", "off", "-heuristicsOnOff", "off",
                          "-strong", "0", "-trust", "0", "-maxNodes", most_nodes.c_str(),
                          "-solve", "-quit"};
    out.interrupted = run_watched([&] {
        CbcMain1(static_cast<int>(sizeof argv / sizeof argv[0]), argv, model, nullptr, defaults);
    }, stop);
    if (out.interrupted) return out;
    const double* x = model.getColSolution();
    if (x != nullptr && (model.isProvenOptimal() || model.isSecondsLimitReached() ||
                         model.isNodeLimitReached()))
        for (int j = 0; j < nitems; ++j)
            if (x[j] > 0.5) out.chosen.push_back(j);
    out.optimal = model.isProvenOptimal();
    out.bound = model.getBestPossibleObjValue();
    out.nodes = model.getNodeCount();
    return out;
}
#endif

} // namespace

// subsets: a list of integer vectors of items 1..length(weight); weight: a
// double per item; start: items of a known hitting set (may be empty);
// limits: c(seconds, nodes), each 0 for none: the user's cap and the work
// budget (branch-and-bound nodes, the same on every machine). Returns
// list(chosen, optimal, bound, nodes) with
// chosen 1-based (empty when no set was found in time); NULL when an
// interrupt stopped the solver.
extern "C" SEXP quorvane_hitting_set(SEXP subsets, SEXP weight, SEXP start, SEXP limits)
{
    if (TYPEOF(subsets) != VECSXP) Rf_error("quorvane: subsets must be a list");
    // Clp, under Cbc, may abort the process at a NaN or huge cost
    quorvane::require_bounded(weight, 1e20, "weight");
    quorvane::require(limits, REALSXP, 2, "limits (seconds, nodes)");
    const double seconds = REAL(limits)[0], nodes = REAL(limits)[1];
    if (!(seconds >= 0) || !(nodes >= 0 && nodes <= INT_MAX))
        Rf_error("quorvane: limits must be seconds and nodes, each 0 or more");
    const int nitems = static_cast<int>(XLENGTH(weight));
    // every item is checked before any vector is made (an R error would
    // jump over its destructor)
    for (R_xlen_t s = 0; s < XLENGTH(subsets); ++s)
        quorvane::require_indexes(VECTOR_ELT(subsets, s), nitems, "subsets", "item");
    quorvane::require_indexes(start, nitems, "start", "item");
#ifdef QUORVANE_HAVE_CBC
    // 0-based items, sorted, each once
    auto items = [](SEXP v) {
        std::vector<int> out(INTEGER(v), INTEGER(v) + XLENGTH(v));
        for (int& j : out) --j;
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    Solved r;
    const quorvane::Failure failed = quorvane::attempt([&] {
        std::vector<std::vector<int>> family;
        for (R_xlen_t s = 0; s < XLENGTH(subsets); ++s) family.push_back(items(VECTOR_ELT(subsets, s)));
        r = solve_hitting(nitems, family, REAL(weight), items(start), seconds,
                          static_cast<int>(nodes));
    });
    if (failed) {
        r = Solved();
        quorvane::raise(failed, "the 0/1 program");
    }
    if (r.interrupted) return R_NilValue;  // the R caller signals it
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    SEXP chosen = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(r.chosen.size())));
    for (size_t k = 0; k < r.chosen.size(); ++k) INTEGER(chosen)[k] = r.chosen[k] + 1;
    SET_VECTOR_ELT(out, 0, chosen);
    SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(r.optimal));
    SET_VECTOR_ELT(out, 2, Rf_ScalarReal(r.bound));
    SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(r.nodes));
    const char* names[] = {"chosen", "optimal", "bound", "nodes"};
    UNPROTECT(2);
    return quorvane::named(out, names, 4);
#else
    (void)seconds;
    (void)nodes;
    Rf_error("quorvane was built without the Cbc solver");
#endif
}
