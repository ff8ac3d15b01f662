// The compiled half of the certificates' checks (R/certificates.R): how far
// weights are from balancing the signed rows, and the sums of a check in the
// data's own numbers, each with the bits of the same sums in R.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "entries.h"
#include "threads/threads.h"

using namespace quorvane;

namespace {

// What a check in the data's own numbers reads: x (n x P doubles), the rows
// `rows` and columns `columns` of it, one location per column; checked.
struct Checked {
    Dims dims;
    R_xlen_t rows;
    int columns;
};

Checked checked_columns(SEXP x, SEXP rows, SEXP columns, SEXP location)
{
    const Dims dims = double_matrix(x, "x");
    require_indexes(rows, dims.rows, "rows");
    require_indexes(columns, dims.cols, "columns", "column");
    const int k = static_cast<int>(XLENGTH(columns));
    require(location, REALSXP, k, "location (one per column)");
    return {dims, XLENGTH(rows), k};
}

} // namespace

// For weights a and signed weights sa on the rows `rows` of x (n x P
// doubles), per column c of `columns`: |sum_i sa_i (x_ic - location_c)| +
// rounding * sum_i a_i |x_ic - location_c| + m * 2^-1074, each term rounded
// and the sums from 0 in row order (the bits of the same sums in R, summed
// in order); columns on threads. A rounded difference is within half an
// ulp of the true one, so the rounding of the whole sum is bounded by the
// centred magnitudes, whatever the column's origin; the last term covers
// products that underflow.
extern "C" SEXP quorvane_column_gaps(SEXP x, SEXP rows, SEXP columns, SEXP location, SEXP sa,
                                     SEXP a, SEXP rounding, SEXP threads)
{
    const Checked checked = checked_columns(x, rows, columns, location);
    const Dims dims = checked.dims;
    const R_xlen_t m = checked.rows;
    const int k = checked.columns;
    require(sa, REALSXP, m, "sa (one per row)");
    require(a, REALSXP, m, "a (one per row)");
    const double slack = one_double(rounding, "rounding");
    const int lanes = one_int(threads, 1, "threads");
    SEXP out = PROTECT(Rf_allocVector(REALSXP, k));
    const double *data = REAL(x), *at = REAL(location), *signed_w = REAL(sa), *w = REAL(a);
    const int *row = INTEGER(rows), *column = INTEGER(columns);
    double* gap = REAL(out);
    for_chunks(k, lanes, [&](int c) {
        const double* col = data + static_cast<size_t>(dims.rows) * (column[c] - 1);
        const double loc = at[c];
        double lean = 0.0, size = 0.0;
        for (R_xlen_t i = 0; i < m; ++i) {
            const double v = col[row[i] - 1];
            lean = lean + signed_w[i] * (v - loc);
            size = size + w[i] * std::fabs(v - loc);
        }
        gap[c] = std::fabs(lean) + slack * size + static_cast<double>(m) * 4.9406564584124654e-324;
    });
    UNPROTECT(1);
    return out;
}

// Whether the hyperplane b0 + sum_j coef_j (x_cj - location_j) = 0, its
// numbers taken exactly as given, has every row of `rows` (of x, n x P
// doubles, columns `columns`) strictly on its class's side: class 1
// (cls[i] = 1) positive, class 0 negative. Each row's value is summed from
// b0 in column order, and its sign counts only beyond a rigorous bound on
// that sum's rounding: 2 (k + 3) eps (|b0| + sum_j |coef_j| |x_cj -
// location_j|), k columns (each rounded difference is within half an ulp
// of the true one, each product and sum adds at most one rounding), plus
// (k + 1) 2^-1074 for products that underflow. FALSE as soon as a row is
// on the wrong side or within the bound (a NaN included).
extern "C" SEXP quorvane_strictly_apart(SEXP x, SEXP rows, SEXP columns, SEXP location,
                                        SEXP coef, SEXP b0, SEXP cls)
{
    const Checked checked = checked_columns(x, rows, columns, location);
    const Dims dims = checked.dims;
    const R_xlen_t m = checked.rows;
    const int k = checked.columns;
    require(coef, REALSXP, k, "coef (one per column)");
    require(cls, INTSXP, m, "cls (one per row)");
    const double intercept = one_double(b0, "b0");
    const double *data = REAL(x), *at = REAL(location), *c = REAL(coef);
    const int *row = INTEGER(rows), *column = INTEGER(columns), *cl = INTEGER(cls);
    const double rounding = 2.0 * (k + 3) * 2.220446049250313e-16;
    const double underflow = (k + 1) * 4.9406564584124654e-324;
    for (R_xlen_t i = 0; i < m; ++i) {
        double value = intercept, size = std::fabs(intercept);
        for (int j = 0; j < k; ++j) {
            const double d = data[static_cast<size_t>(dims.rows) * (column[j] - 1) + row[i] - 1] -
                             at[j];
            value = value + c[j] * d;
            size = size + std::fabs(c[j]) * std::fabs(d);
        }
        const double lean = cl[i] == 1 ? value : -value;
        if (!(lean > rounding * size + underflow)) return Rf_ScalarLogical(FALSE);
    }
    return Rf_ScalarLogical(TRUE);
}

// How far weights mu on rows of z (NULL: every row) are from balancing the
// signed rows a_i = s_i (z_i, 1): c(gap, size), gap the largest magnitude
// of a coordinate of sum_i mu_i a_i and size sum_i mu_i max(1, max_j
// |z_ij|). Products are rounded to double and summed in row order in long
// double, as R's sum() of the product vector does, so the check reads as it
// would in R without a copy of every column.
extern "C" SEXP quorvane_balance(SEXP z, SEXP cls, SEXP rows, SEXP mu)
{
    const Dims dims = double_matrix(z, "z");
    const int n = dims.rows, p = dims.cols;
    require(cls, INTSXP, n, "cls");
    if (rows != R_NilValue) require_indexes(rows, n, "rows");
    const R_xlen_t m = rows == R_NilValue ? n : XLENGTH(rows);
    require(mu, REALSXP, m, "mu (one weight per row)");
    const std::vector<int> r = rows == R_NilValue ? std::vector<int>() : rows_of(rows);
    auto row = [&](R_xlen_t k) { return rows == R_NilValue ? static_cast<int>(k) : r[k]; };
    const double* w = REAL(mu);
    std::vector<double> signed_w(m), largest(m, 1.0);
    long double total = 0;
    for (R_xlen_t k = 0; k < m; ++k) {
        signed_w[k] = (INTEGER(cls)[row(k)] == 1 ? 1.0 : -1.0) * w[k];
        total += signed_w[k];
    }
    double gap = std::fabs(static_cast<double>(total));
    for (int j = 0; j < p; ++j) {
        const double* col = REAL(z) + static_cast<size_t>(j) * n;
        long double sum = 0;
        for (R_xlen_t k = 0; k < m; ++k) {
            const double v = col[row(k)];
            sum += v * signed_w[k];
            largest[k] = std::max(largest[k], std::fabs(v));
        }
        gap = std::max(gap, std::fabs(static_cast<double>(sum)));
    }
    long double size = 0;
    for (R_xlen_t k = 0; k < m; ++k) size += w[k] * largest[k];
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(out)[0] = gap;
    REAL(out)[1] = static_cast<double>(size);
    UNPROTECT(1);
    return out;
}
