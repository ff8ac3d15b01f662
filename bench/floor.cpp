// Timing floors and the reference merge for the benchmark: one std::sort of
// n doubles, one projection pass, and the merge step by step or fast.
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "prep/prep.h"
#include "search/search.h"

using namespace quorvane;

static double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

extern "C" SEXP bench_sort(SEXP x)
{
    std::vector<double> v(REAL(x), REAL(x) + XLENGTH(x));
    auto t0 = std::chrono::steady_clock::now();
    std::sort(v.begin(), v.end());
    return Rf_ScalarReal(since(t0));
}

// One pass projecting the rows of xu (n x p) on direction v, repeated `times`.
extern "C" SEXP bench_projection(SEXP xu, SEXP v, SEXP times)
{
    int n = Rf_nrows(xu), p = Rf_ncols(xu), k = Rf_asInteger(times);
    std::vector<double> proj(n);
    auto t0 = std::chrono::steady_clock::now();
    for (int t = 0; t < k; ++t)
        project(mat<const double>(REAL(xu), n, n, p), n, p, vec<const double>(REAL(v), p),
                vec(proj.data(), n), 1e-6);
    return Rf_ScalarReal(since(t0) / k);
}

// The merge of quorv_ (fast, with its position scratch) or step by step.
extern "C" SEXP bench_merge(SEXP x, SEXP literal)
{
    int n = Rf_nrows(x), np1 = Rf_ncols(x);
    std::vector<double> xu(static_cast<size_t>(n) * np1);
    std::vector<int> mult(n), idx(n), position(n);
    auto t0 = std::chrono::steady_clock::now();
    Mat<const double> rows = mat<const double>(REAL(x), n, n, np1);
    Mat<double> distinct = mat(xu.data(), n, n, np1);
    int nu = Rf_asLogical(literal)
                 ? count_literal(rows, distinct, vec(mult.data(), n), n, np1, vec(idx.data(), n))
                 : count(rows, distinct, vec(mult.data(), n), n, np1, vec(idx.data(), n), {},
                         position.data());
    double t = since(t0);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(out)[0] = t;
    REAL(out)[1] = nu;
    UNPROTECT(1);
    return out;
}
