// The R function's arithmetic on the data's columns, in compiled code on the
// call's threads, with the bits of the same steps in R: a line along a
// direction, each column's extremes, the standardised distinct rows; and
// the exact scaling by powers of two that the search entry shares.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "entries.h"
#include "threads/threads.h"

namespace quorvane {

// The factors of v * 2^e in the steps of the R function's times_pow2 (each
// within 2^-1000..2^1000), so that both give the same bits
std::vector<double> pow2_steps(double e)
{
    std::vector<double> factors;
    while (e != 0) {
        const double step = std::max(-1000.0, std::min(1000.0, e));
        factors.push_back(std::ldexp(1.0, static_cast<int>(step)));
        e -= step;
    }
    return factors;
}


// exponents: one whole number per column of x, p in all (a NaN would
// never end the steps, a fraction would scale by another power)
void check_exponents(SEXP exponents, int p)
{
    require(exponents, REALSXP, p, "exponents (one per column of x)");
    for (int j = 0; j < p; ++j) {
        const double e = REAL(exponents)[j];
        if (!(std::fabs(e) <= 1e4) || e != std::floor(e))
            Rf_error("quorvane: exponents must be whole numbers within -10000..10000");
    }
}

} // namespace quorvane

using namespace quorvane;

// The smallest and the largest entry of each column of x (n x p doubles),
// as R's min and max find them in finite data; columns on threads.
extern "C" SEXP quorvane_column_ranges(SEXP x, SEXP threads)
{
    const Dims dims = double_matrix(x, "x");
    const int lanes = one_int(threads, 1, "threads");
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, 2, dims.cols));
    const double* data = REAL(x);
    double* range = REAL(out);
    for_chunks(dims.cols, lanes, [&](int j) {
        const double* col = data + static_cast<size_t>(dims.rows) * j;
        double lo = INFINITY, hi = -INFINITY;
        for (int i = 0; i < dims.rows; ++i) {
            lo = col[i] < lo ? col[i] : lo;
            hi = col[i] > hi ? col[i] : hi;
        }
        range[2 * static_cast<size_t>(j)] = lo;
        range[2 * static_cast<size_t>(j) + 1] = hi;
    });
    UNPROTECT(1);
    return out;
}

// The standardised distinct rows: for the observation first[r] of each
// distinct row r and each kept column j of x (n x P doubles), (x * 2^e -
// location * 2^e) / (scale * 2^e) with e = exponents[j], in the steps and
// bits of the R function's times_pow2 and arithmetic; columns on threads.
extern "C" SEXP quorvane_standardised_rows(SEXP x, SEXP first, SEXP kept, SEXP exponents,
                                           SEXP location, SEXP scale, SEXP threads)
{
    const Dims dims = double_matrix(x, "x");
    if (TYPEOF(first) != INTSXP) Rf_error("quorvane: first must be an integer vector");
    if (TYPEOF(kept) != INTSXP) Rf_error("quorvane: kept must be an integer vector");
    const R_xlen_t nu = XLENGTH(first);
    const int k = static_cast<int>(XLENGTH(kept));
    check_exponents(exponents, dims.cols);
    require(location, REALSXP, k, "location (one per kept column)");
    require(scale, REALSXP, k, "scale (one per kept column)");
    const int lanes = one_int(threads, 1, "threads");
    const int* obs = INTEGER(first);
    const int* col_of = INTEGER(kept);
    if (nu > INT_MAX) Rf_error("quorvane: first has more than 2^31 - 1 entries");
    for (R_xlen_t r = 0; r < nu; ++r)
        if (obs[r] < 1 || obs[r] > dims.rows)
            Rf_error("quorvane: first holds a row outside 1..%d", dims.rows);
    for (int j = 0; j < k; ++j)
        if (col_of[j] < 1 || col_of[j] > dims.cols)
            Rf_error("quorvane: kept holds a column outside 1..%d", dims.cols);
    std::vector<std::vector<double>> steps;
    const double* exponent = REAL(exponents);
    const Failure failed = attempt([&] {
        for (int j = 0; j < k; ++j) steps.push_back(pow2_steps(exponent[col_of[j] - 1]));
    });
    if (failed) {
        std::vector<std::vector<double>>().swap(steps);
        raise(failed, "standardising the rows");
    }
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(nu), k));
    const double* data = REAL(x);
    const double *locations = REAL(location), *scales = REAL(scale);  // views for the threads
    double* z = REAL(out);
    for_chunks(k, lanes, [&](int j) {
        const double* col = data + static_cast<size_t>(dims.rows) * (col_of[j] - 1);
        const double at = times_steps(locations[j], steps[j]),
                     by = times_steps(scales[j], steps[j]);
        double* zj = z + static_cast<size_t>(nu) * j;
        for (R_xlen_t r = 0; r < nu; ++r) zj[r] = (times_steps(col[obs[r] - 1], steps[j]) - at) / by;
    });
    UNPROTECT(1);
    return out;
}

