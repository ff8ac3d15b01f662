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
#include "linalg/linalg.h"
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
// |z_ij|). Products are rounded to double and summed in double in row
// order, so the check gives the same bits on every machine (R's sum() adds
// in long double, whose width differs between processors and compilers).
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
    double total = 0;
    for (R_xlen_t k = 0; k < m; ++k) {
        signed_w[k] = (INTEGER(cls)[row(k)] == 1 ? 1.0 : -1.0) * w[k];
        total += signed_w[k];
    }
    double gap = std::fabs(total);
    for (int j = 0; j < p; ++j) {
        const double* col = REAL(z) + static_cast<size_t>(j) * n;
        double sum = 0;
        for (R_xlen_t k = 0; k < m; ++k) {
            const double v = col[row(k)];
            sum = sum + v * signed_w[k];
            largest[k] = std::max(largest[k], std::fabs(v));
        }
        gap = std::max(gap, std::fabs(sum));
    }
    double size = 0;
    for (R_xlen_t k = 0; k < m; ++k) size = size + w[k] * largest[k];
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(out)[0] = gap;
    REAL(out)[1] = size;
    UNPROTECT(1);
    return out;
}

namespace {

// Rows of v (m x q, column-major) far from dependent, in the order chosen:
// each time the row with the most weight^2 times its part orthogonal to
// those chosen (the first among equals), among rows whose part is still
// beyond 1e-16 of their squared norm; the rest then lose their part along
// it (Gram-Schmidt, sums from 0 in column order). Empty when fewer than
// `want` rows stand apart. v is overwritten.
std::vector<int> independent_rows(std::vector<double>& v, int m, int q, const double* weight,
                                  int want)
{
    auto at = [&](int i, int j) -> double& { return v[static_cast<size_t>(j) * m + i]; };
    auto norms = [&](std::vector<double>& out) {
        for (int i = 0; i < m; ++i) {
            double s = 0.0;
            for (int j = 0; j < q; ++j) s = s + at(i, j) * at(i, j);
            out[i] = s;
        }
    };
    std::vector<double> whole(m), left(m), along(q), t(m);
    norms(whole);
    left = whole;
    std::vector<char> taken(m, 0);
    std::vector<int> chosen;
    for (int step = 0; step < want; ++step) {
        int best = -1;
        double most = -1.0;
        for (int i = 0; i < m; ++i) {
            if (taken[i] || !(left[i] > 1e-16 * whole[i])) continue;
            const double score = left[i] * (weight[i] * weight[i]);
            if (best < 0 || score > most) {
                best = i;
                most = score;
            }
        }
        if (best < 0) return {};
        taken[best] = 1;
        chosen.push_back(best);
        const double length = std::sqrt(left[best]);
        for (int j = 0; j < q; ++j) along[j] = at(best, j) / length;
        for (int i = 0; i < m; ++i) {
            double s = 0.0;
            for (int j = 0; j < q; ++j) s = s + along[j] * at(i, j);
            t[i] = s;
        }
        for (int j = 0; j < q; ++j)
            for (int i = 0; i < m; ++i) at(i, j) = at(i, j) - t[i] * along[j];
        norms(left);
    }
    return chosen;
}

std::vector<double> doubles(SEXP v) { return std::vector<double>(REAL(v), REAL(v) + XLENGTH(v)); }

SEXP one_based(const std::vector<int>& rows)
{
    SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(rows.size()));
    for (size_t k = 0; k < rows.size(); ++k) INTEGER(out)[k] = rows[k] + 1;
    return out;
}

} // namespace

// The rows of v (m x q doubles) chosen far from dependent with `weight`
// (one per row), `want` of them (1-based), or NULL when fewer stand apart.
extern "C" SEXP quorvane_independent_rows(SEXP v, SEXP want, SEXP weight)
{
    const Dims dims = double_matrix(v, "v");
    require(weight, REALSXP, dims.rows, "weight (one per row of v)");
    const int k = one_int(want, 1, "want");
    std::vector<double> work = doubles(v);
    const std::vector<int> chosen = independent_rows(work, dims.rows, dims.cols, REAL(weight), k);
    return chosen.empty() ? R_NilValue : one_based(chosen);
}

// The bound of an exact balance on the q heaviest rows far from dependent:
// v (m x q doubles) the weighted rows, signed and scaled exactly, heaviest
// first; weight their weights; r a rigorous bound on the residual of the
// balance. With M the q rows chosen (as columns) and C its computed
// inverse, a correction of the weights by -M^-1 r keeps every weight
// positive when |M^-1| r < min weight / 2, and |M^-1| <= |C| / (1 - |I -
// C M|), every rounding of the products allowed for (q + 6 units of
// roundoff per term of |C| |M|, 1 + 4 q units on each sum): status 1 (it
// holds), 0 (it does not, with `inverse` C and `basis` for a refinement),
// -1 (no q rows stand apart), -2 (C M too far from I, or no inverse).
// Sums from 0 in order, the bits of the same sums in R.
extern "C" SEXP quorvane_exact_bound(SEXP v, SEXP weight, SEXP r)
{
    const Dims dims = double_matrix(v, "v");
    const int m = dims.rows, q = dims.cols;
    require(weight, REALSXP, m, "weight (one per row of v)");
    const double residual = one_double(r, "r");
    const double* w = REAL(weight);
    std::vector<double> work = doubles(v);
    const std::vector<int> basis = q > 0 ? independent_rows(work, m, q, w, q) : std::vector<int>();
    int status = -1;
    std::vector<double> cm, mm;
    if (!basis.empty()) {
        const double* rows = REAL(v);
        mm.resize(static_cast<size_t>(q) * q);   // M: column b the chosen row b
        for (int b = 0; b < q; ++b)
            for (int j = 0; j < q; ++j)
                mm[static_cast<size_t>(b) * q + j] = rows[static_cast<size_t>(j) * m + basis[b]];
        cm = mm;
        std::vector<int> pivots(q > 1 ? q - 1 : 1);
        status = vert(mat(cm.data(), q, q, q), q, vec(pivots.data(), extent(q - 1))) ? 0 : -2;
    }
    if (status == 0) {
        const double u = 2.220446049250313e-16 / 2;
        auto c = [&](int i, int k) { return cm[static_cast<size_t>(k) * q + i]; };
        auto a = [&](int k, int j) { return mm[static_cast<size_t>(j) * q + k]; };
        const double grow = 1 + 4 * q * u;
        double distance = -INFINITY, inverse = -INFINITY;
        bool nan = false;
        for (int i = 0; i < q; ++i) {
            double row_off = 0.0, row_c = 0.0;
            for (int j = 0; j < q; ++j) {
                double product = 0.0, size = 0.0;
                for (int k = 0; k < q; ++k) {
                    product = product + a(k, j) * c(i, k);
                    size = size + std::fabs(a(k, j)) * std::fabs(c(i, k));
                }
                const double off = std::fabs((i == j ? 1.0 : 0.0) - product) + (q + 6) * u * size;
                row_off = row_off + off;
                row_c = row_c + std::fabs(c(i, j));
            }
            nan = nan || std::isnan(row_off) || std::isnan(row_c);
            distance = std::max(distance, row_off);
            inverse = std::max(inverse, row_c);
        }
        distance = nan ? NAN : distance * grow;
        if (!std::isfinite(distance) || !(distance < 0.5)) {
            status = -2;
        } else {
            const double bound = inverse * grow / (1 - distance) * grow;
            double lightest = INFINITY;
            for (int b : basis) lightest = std::min(lightest, w[b]);
            if (bound * residual * grow < 0.5 * lightest) status = 1;
        }
    }
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(status));
    SET_VECTOR_ELT(out, 1, one_based(basis));
    SEXP inv = Rf_allocMatrix(REALSXP, q, q);
    SET_VECTOR_ELT(out, 2, inv);
    if (!cm.empty()) std::copy(cm.begin(), cm.end(), REAL(inv));
    const char* names[] = {"status", "basis", "inverse"};
    UNPROTECT(1);
    return named(out, names, 3);
}
