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
#include "fits/pair.h"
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

// One column's gap: |sum_i sa_i (x_i - location)| + rounding * sum_i a_i
// |x_i - location| + m * 2^-1074 over the rows obs (1-based) of col, each
// term rounded and the sums from 0 in row order.
double column_gap(const double* col, const int* obs, R_xlen_t m, const double* sa, const double* a,
                  double location, double rounding)
{
    double lean = 0.0, size = 0.0;
    for (R_xlen_t i = 0; i < m; ++i) {
        const double v = col[obs[i] - 1];
        lean = lean + sa[i] * (v - location);
        size = size + a[i] * std::fabs(v - location);
    }
    return std::fabs(lean) + rounding * size + static_cast<double>(m) * 4.9406564584124654e-324;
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
        gap[c] = column_gap(col, row, m, signed_w, w, at[c], slack);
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

// z (n x p), s (n signs), signed (n values: the rows' signed distances
// from a hyperplane with slopes `slopes`, p): for each column j, the least
// over the rows of signed_i - s_i z_ij slopes_j, each term rounded as R
// rounds (signed - s * z[, j] * slopes[j]): the signed distances with that
// slope set to 0, with no vector of them made (NaN where one is NaN).
extern "C" SEXP quorvane_least_without_columns(SEXP z, SEXP s, SEXP signed_, SEXP slopes)
{
    const Dims dims = double_matrix(z, "z");
    const int n = dims.rows, p = dims.cols;
    require(s, REALSXP, n, "s (one sign per row)");
    require(signed_, REALSXP, n, "signed (one value per row)");
    require(slopes, REALSXP, p, "slopes (one per column)");
    SEXP out = PROTECT(Rf_allocVector(REALSXP, p));
    const double *sign = REAL(s), *value = REAL(signed_);
    for (int j = 0; j < p; ++j) {
        const double* col = REAL(z) + static_cast<size_t>(j) * n;
        const double slope = REAL(slopes)[j];
        double least = R_PosInf;
        bool nan = false;
        for (int i = 0; i < n; ++i) {
            const double v = value[i] - sign[i] * col[i] * slope;
            if (std::isnan(v)) nan = true;
            else if (v < least) least = v;
        }
        REAL(out)[j] = nan ? R_NaN : least;
    }
    UNPROTECT(1);
    return out;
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

// out_i = out_i + c_i d_i
void add_products(double* out, const double* c, const double* d, int m)
{
    int i = 0;
    for (; i + 2 <= m; i += 2) store(out + i, load(out + i) + load(c + i) * load(d + i));
    if (i < m) out[i] = out[i] + c[i] * d[i];
}

// out_i = out_i + s c_i
void add_scaled(double* out, double s, const double* c, int m)
{
    const Pair ss = both(s);
    int i = 0;
    for (; i + 2 <= m; i += 2) store(out + i, load(out + i) + ss * load(c + i));
    if (i < m) out[i] = out[i] + s * c[i];
}

// c_i = c_i - t_i s, then norm_i = norm_i + c_i c_i
void remove_part(double* c, const double* t, double s, double* norm, int m)
{
    const Pair ss = both(s);
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        const Pair left = load(c + i) - load(t + i) * ss;
        store(c + i, left);
        store(norm + i, load(norm + i) + left * left);
    }
    if (i < m) {
        c[i] = c[i] - t[i] * s;
        norm[i] = norm[i] + c[i] * c[i];
    }
}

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
    auto column = [&](int j) { return v.data() + static_cast<size_t>(j) * m; };
    // each row's sums run over the columns in order; the rows go side by
    // side down each column, in pairs
    auto norms = [&](std::vector<double>& out) {
        std::fill(out.begin(), out.end(), 0.0);
        for (int j = 0; j < q; ++j) add_products(out.data(), column(j), column(j), m);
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
        std::fill(t.begin(), t.end(), 0.0);
        for (int j = 0; j < q; ++j) add_scaled(t.data(), along[j], column(j), m);
        std::fill(left.begin(), left.end(), 0.0);
        for (int j = 0; j < q; ++j) remove_part(column(j), t.data(), along[j], left.data(), m);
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

namespace {

struct ExactBound {
    int status;
    std::vector<int> basis;       // 0-based rows of v
    std::vector<double> inverse;  // C, q x q; empty without one
};

// The bound of an exact balance on the q heaviest rows far from dependent:
// v (m x q, column-major) the weighted rows, signed and scaled exactly, heaviest
// first; w their weights; residual a rigorous bound on the residual of the
// balance. With M the q rows chosen (as columns) and C its computed
// inverse, a correction of the weights by -M^-1 r keeps every weight
// positive when |M^-1| r < min weight / 2, and |M^-1| <= |C| / (1 - |I -
// C M|), every rounding of the products allowed for (q + 6 units of
// roundoff per term of |C| |M|, 1 + 4 q units on each sum): status 1 (it
// holds), 0 (it does not, with `inverse` C and `basis` for a refinement),
// -1 (no q rows stand apart), -2 (C M too far from I, or no inverse).
// Sums from 0 in order, the bits of the same sums in R.
ExactBound exact_bound(const double* v, int m, int q, const double* w, double residual)
{
    std::vector<double> work(v, v + static_cast<size_t>(m) * q);
    const std::vector<int> basis = q > 0 ? independent_rows(work, m, q, w, q) : std::vector<int>();
    int status = -1;
    std::vector<double> cm, mm;
    if (!basis.empty()) {
        mm.resize(static_cast<size_t>(q) * q);   // M: column b the chosen row b
        for (int b = 0; b < q; ++b)
            for (int j = 0; j < q; ++j)
                mm[static_cast<size_t>(b) * q + j] = v[static_cast<size_t>(j) * m + basis[b]];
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
    return {status, basis, cm};
}

} // namespace

// v (m x q doubles), weight (m), r: exact_bound()'s status, basis (1-based)
// and inverse (NA where there is none).
extern "C" SEXP quorvane_exact_bound(SEXP v, SEXP weight, SEXP r)
{
    const Dims dims = double_matrix(v, "v");
    const int m = dims.rows, q = dims.cols;
    require(weight, REALSXP, m, "weight (one per row of v)");
    const double residual = one_double(r, "r");
    const ExactBound found = exact_bound(REAL(v), m, q, REAL(weight), residual);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(found.status));
    SET_VECTOR_ELT(out, 1, one_based(found.basis));
    SEXP inv = Rf_allocMatrix(REALSXP, q, q);
    SET_VECTOR_ELT(out, 2, inv);
    if (!found.inverse.empty()) std::copy(found.inverse.begin(), found.inverse.end(), REAL(inv));
    else std::fill(REAL(inv), REAL(inv) + XLENGTH(inv), NA_REAL);
    const char* names[] = {"status", "basis", "inverse"};
    UNPROTECT(1);
    return named(out, names, 3);
}

namespace {

// One group's check in the data's own numbers, as data_check's check in R
// does it, with the same sums in the same order: 0 where it fails, 1 where
// it holds and an exact balance is within reach, 2 where it holds and none
// is, 3 where it holds but only the refinement or the relations of the R
// check could say whether one is (status 0 or -1 of exact_bound).
struct GroupData {
    const double* x;
    int n;  // rows of x
    const int *first, *cls, *columns;
    const double *location, *spread;
    int k;                 // columns
    double tie_tolerance;  // of each column's spread
};

int group_check(const GroupData& d, const int* rows, const double* a, int m)
{
    constexpr double eps = 2.220446049250313e-16;
    std::vector<double> sa(m);
    double total = 0.0, signed_total = 0.0;
    for (int t = 0; t < m; ++t) {
        sa[t] = a[t] * (d.cls[rows[t] - 1] == 1 ? 1.0 : -1.0);
        total = total + a[t];
    }
    for (int t = 0; t < m; ++t) signed_total = signed_total + sa[t];
    if (!(std::fabs(signed_total) <= 1e-9 * total)) return 0;
    const double rounding = 4.0 * (m + 2) * eps;
    std::vector<int> obs(m);  // each row's observation in x, 1-based
    for (int t = 0; t < m; ++t) obs[t] = d.first[rows[t] - 1];
    auto column = [&](int c) { return d.x + static_cast<size_t>(d.n) * (d.columns[c] - 1); };
    std::vector<double> residual(d.k + 1);
    for (int c = 0; c < d.k; ++c) {
        residual[c] = column_gap(column(c), obs.data(), m, sa.data(), a, d.location[c], rounding);
        if (!(residual[c] <= d.tie_tolerance * (d.spread[c] * total / 2))) return 0;
    }
    residual[d.k] = std::fabs(signed_total) + rounding * total;
    // the weighted rows; the columns that vary on them
    std::vector<int> weighted;
    for (int t = 0; t < m; ++t)
        if (a[t] > 0) weighted.push_back(t);
    if (weighted.empty()) return 2;
    std::vector<int> varies;
    for (int c = 0; c < d.k; ++c) {
        const double* col = column(c);
        const double v = col[obs[weighted[0]] - 1];
        bool differs = false;
        for (int t : weighted) differs = differs || col[obs[t] - 1] != v;
        if (differs) varies.push_back(c);
    }
    const int q = static_cast<int>(varies.size()) + 1;
    // the 8 q heaviest, ties to the earlier distinct row
    std::vector<int> heavy(weighted);
    std::stable_sort(heavy.begin(), heavy.end(), [&](int s, int t) {
        return a[s] > a[t] || (a[s] == a[t] && rows[s] < rows[t]);
    });
    if (static_cast<int>(heavy.size()) > 8 * q) heavy.resize(8 * q);
    const int h = static_cast<int>(heavy.size());
    if (h < q) return 2;
    std::vector<double> v(static_cast<size_t>(h) * q), w(h);
    std::vector<std::vector<double>> ex(q - 1);  // each column's scale by 2^-floor(log2 spread)
    for (int j = 0; j < q - 1; ++j) ex[j] = pow2_steps(-std::floor(std::log2(d.spread[varies[j]])));
    for (int t = 0; t < h; ++t) {
        const double s = d.cls[rows[heavy[t]] - 1] == 1 ? 1.0 : -1.0;
        for (int j = 0; j < q - 1; ++j) {
            const int c = varies[j];
            const double value = column(c)[obs[heavy[t]] - 1];
            v[static_cast<size_t>(j) * h + t] = times_steps(value - d.location[c], ex[j]) * s;
        }
        v[static_cast<size_t>(q - 1) * h + t] = 1.0 * s;
        w[t] = a[heavy[t]];
    }
    double r = residual[d.k];
    for (int j = 0; j < q - 1; ++j) r = std::max(r, times_steps(residual[varies[j]], ex[j]));
    r = r * (1 + 4 * q * (eps / 2));
    const int status = exact_bound(v.data(), h, q, w.data(), r).status;
    return status == 1 ? 1 : status == -2 ? 2 : 3;
}

} // namespace

// The checks of many groups at once in the data's own numbers (see
// group_check): x (n x P doubles), first (the observation of each distinct
// row, 1-based), cls (0/1 per distinct row), the columns checked with their
// locations and spreads, then each group's distinct rows (1-based) and
// weights, two lists of equal length, and the tie tolerance. One integer
// per group.
extern "C" SEXP quorvane_group_checks(SEXP x, SEXP first, SEXP cls, SEXP columns, SEXP location,
                                      SEXP spread, SEXP rows, SEXP weights, SEXP tolerance)
{
    const Checked checked = checked_columns(x, first, columns, location);
    const int distinct = static_cast<int>(checked.rows);
    require(cls, INTSXP, distinct, "cls (one per distinct row)");
    require(spread, REALSXP, checked.columns, "spread (one per column)");
    if (TYPEOF(rows) != VECSXP || TYPEOF(weights) != VECSXP || XLENGTH(rows) != XLENGTH(weights))
        Rf_error("quorvane: rows and weights must be lists of equal length");
    for (R_xlen_t g = 0; g < XLENGTH(rows); ++g) {
        SEXP r = VECTOR_ELT(rows, g);
        if (TYPEOF(r) != INTSXP) Rf_error("quorvane: rows must hold integer vectors");
        require_indexes(r, distinct, "rows");
        require(VECTOR_ELT(weights, g), REALSXP, XLENGTH(r), "weights (one per row of its group)");
    }
    const double tie = one_double(tolerance, "tolerance");
    const GroupData d{REAL(x), checked.dims.rows, INTEGER(first), INTEGER(cls), INTEGER(columns),
                      REAL(location), REAL(spread), checked.columns, tie};
    SEXP out = PROTECT(Rf_allocVector(INTSXP, XLENGTH(rows)));
    const Failure failed = attempt([&] {
        for (R_xlen_t g = 0; g < XLENGTH(rows); ++g) {
            SEXP r = VECTOR_ELT(rows, g);
            INTEGER(out)[g] = group_check(d, INTEGER(r), REAL(VECTOR_ELT(weights, g)),
                                          static_cast<int>(XLENGTH(r)));
        }
    });
    if (failed) raise(failed, "the groups' checks");
    UNPROTECT(1);
    return out;
}
