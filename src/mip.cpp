// The 0/1 program of the exact search, solved by COIN-OR's Cbc when the
// package was built with it: a least-weight set of items meeting every one
// of a family of subsets (a hitting set),
//
//   min sum_j weight_j x_j  over  sum_{j in S} x_j >= 1 for every subset S,
//   x_j in {0, 1}.
//
// The R side checks that the set returned meets every subset; what it takes
// from the solver unchecked is that no lighter set exists (its proven
// optimum, or its bound when a time limit stops it).
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <vector>

#include "call_args.h"

#ifdef QUORVANE_HAVE_CBC
#include <Cbc_C_Interface.h>
#endif

namespace {

#ifdef QUORVANE_HAVE_CBC
struct Solved {
    std::vector<int> chosen;  // 0-based items
    bool optimal = false;
    double bound = 0;         // no lighter set exists
};

// The program column by column: item j's column holds a 1 in the row of
// every subset containing it. `start` is the chosen set to begin from.
Solved solve_hitting(int nitems, const std::vector<std::vector<int>>& subsets,
                     const double* weight, const std::vector<int>& start, double seconds)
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
    Cbc_Model* model = Cbc_newModel();
    Cbc_setLogLevel(model, 0);
    Cbc_setParameter(model, "threads", "1");  // the same search on every machine
    // Measured on the programs of the exact search (hundreds of subsets of
    // at most p + 2 rows): cuts and strong branching cost more than they
    // save there.
    Cbc_setParameter(model, "cuts", "off");
    Cbc_setParameter(model, "strong", "0");
    Cbc_setParameter(model, "trust", "0");
    Cbc_loadProblem(model, nitems, static_cast<int>(subsets.size()), colstart.data(),
                    index.data(), value.data(), lb.data(), ub.data(), weight, rowlb.data(),
                    rowub.data());
    for (int j = 0; j < nitems; ++j) Cbc_setInteger(model, j);
    // weights are integers: a gap below 1 is none
    Cbc_setAllowableGap(model, 0.5);
    if (seconds > 0) Cbc_setMaximumSeconds(model, seconds);
    if (!start.empty()) {
        std::vector<int> all(nitems);
        std::vector<double> values(nitems, 0.0);
        for (int j = 0; j < nitems; ++j) all[j] = j;
        for (int j : start) values[j] = 1.0;
        Cbc_setMIPStartI(model, nitems, all.data(), values.data());
    }
    Cbc_solve(model);
    Solved out;
    const double* x = Cbc_getColSolution(model);
    if (x != nullptr && (Cbc_isProvenOptimal(model) || Cbc_isSecondsLimitReached(model)))
        for (int j = 0; j < nitems; ++j)
            if (x[j] > 0.5) out.chosen.push_back(j);
    out.optimal = Cbc_isProvenOptimal(model) != 0;
    out.bound = Cbc_getBestPossibleObjValue(model);
    Cbc_deleteModel(model);
    return out;
}
#endif

} // namespace

// subsets: a list of integer vectors of items 1..length(weight); weight: a
// double per item; start: items of a known hitting set (may be empty);
// seconds: a time limit (0 none). Returns list(chosen, optimal, bound) with
// chosen 1-based (empty when no set was found in time).
extern "C" SEXP quorvane_hitting_set(SEXP subsets, SEXP weight, SEXP start, SEXP seconds)
{
    if (TYPEOF(weight) != REALSXP) Rf_error("quorvane: weight must be a double vector");
    if (TYPEOF(subsets) != VECSXP) Rf_error("quorvane: subsets must be a list");
    if (TYPEOF(start) != INTSXP) Rf_error("quorvane: start must be an integer vector");
    const double limit = quorvane::one_double(seconds, "seconds");
    const int nitems = static_cast<int>(XLENGTH(weight));
    auto items = [nitems](SEXP v, const char* what) {
        if (TYPEOF(v) != INTSXP) Rf_error("quorvane: %s must hold integer vectors", what);
        std::vector<int> out;
        for (R_xlen_t k = 0; k < XLENGTH(v); ++k) {
            const int j = INTEGER(v)[k];
            if (j == NA_INTEGER || j < 1 || j > nitems)
                Rf_error("quorvane: %s holds an item outside 1..%d", what, nitems);
            out.push_back(j - 1);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    std::vector<std::vector<int>> family;
    for (R_xlen_t s = 0; s < XLENGTH(subsets); ++s)
        family.push_back(items(VECTOR_ELT(subsets, s), "subsets"));
    std::vector<int> begin = items(start, "start");
#ifdef QUORVANE_HAVE_CBC
    Solved r;
    bool failed = false;
    try {
        r = solve_hitting(nitems, family, REAL(weight), begin, limit);
    } catch (...) {
        failed = true;
    }
    if (failed) Rf_error("quorvane: the 0/1 program failed (not enough memory?)");
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SEXP chosen = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(r.chosen.size())));
    for (size_t k = 0; k < r.chosen.size(); ++k) INTEGER(chosen)[k] = r.chosen[k] + 1;
    SET_VECTOR_ELT(out, 0, chosen);
    SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(r.optimal));
    SET_VECTOR_ELT(out, 2, Rf_ScalarReal(r.bound));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(names, 0, Rf_mkChar("chosen"));
    SET_STRING_ELT(names, 1, Rf_mkChar("optimal"));
    SET_STRING_ELT(names, 2, Rf_mkChar("bound"));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(3);
    return out;
#else
    (void)begin;
    (void)limit;
    Rf_error("quorvane was built without the Cbc solver");
#endif
}
