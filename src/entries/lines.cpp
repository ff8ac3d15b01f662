// A direction's line of the distinct rows, and the count along it as the
// search counts it (1e-6 tie groups, both orientations, weights), for the
// candidates, the verdict's directions and the search's own recount.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "entries.h"
#include "search/search.h"
#include "threads/threads.h"

namespace quorvane {

// (declared, with what it does, in entries.h)
int recount(const SearchWork& w, Vec<const int> sign, Vec<const int> mult, int nu,
            Vec<int> group_sorted, Vec<int> group, Vec<double> line, Cut& cut)
{
    for (int i = 1; i <= nu; ++i) w.isignc(i) = sign(i);
    int count = separation_along_line(w, mult, nu, group_sorted, &cut);
    for (int i = 1; i <= nu; ++i) {  // IDX takes each sorted entry back to its row
        group(w.idx(i)) = group_sorted(i);
        if (line.base) line(w.idx(i)) = w.proj(i);
    }
    return count;
}

} // namespace quorvane

using namespace quorvane;

namespace {

const char* const count_names[] = {"count", "group", "cut_after", "ones_above", "at_least"};

// A count known only to be at least `bound`: no groups, no threshold.
SEXP at_least(int bound)
{
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
    SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(bound));
    SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(NA_INTEGER));
    SET_VECTOR_ELT(result, 3, Rf_ScalarLogical(NA_LOGICAL));
    SET_VECTOR_ELT(result, 4, Rf_ScalarLogical(TRUE));
    UNPROTECT(1);
    return named(result, count_names, 5);
}

// The checks of a line of distinct rows (doubles) with its signs and
// multiplicities (integers, one per entry); its number of entries.
int checked_line(SEXP line, SEXP sign, SEXP mult)
{
    if (TYPEOF(line) != REALSXP) Rf_error("quorvane: line must be a double vector");
    if (XLENGTH(line) > INT_MAX) Rf_error("quorvane: line has more than 2^31 - 1 entries");
    const int nu = static_cast<int>(XLENGTH(line));
    require(sign, INTSXP, nu, "sign (one per entry of line)");
    require(mult, INTSXP, nu, "mult (one per entry of line)");
    return nu;
}

// Per row of z (n x p, column-major), the sum of v_j z_ij from 0 in column
// order, each product rounded before it is added, into line.
void line_along(const double* z, R_xlen_t n, int p, const double* v, double* line)
{
    for (R_xlen_t i = 0; i < n; ++i) line[i] = 0.0;
    for (int j = 0; j < p; ++j) {
        const double* col = z + static_cast<size_t>(j) * n;
        const double vj = v[j];
        for (R_xlen_t i = 0; i < n; ++i) {
            const double term = vj * col[i];
            line[i] = line[i] + term;
        }
    }
}

} // namespace

// The line of the rows of z (n x p doubles) along v (p doubles): per row,
// the sum of v_j z_ij from 0 in column order, each product rounded before
// it is added (as R computes line <- line + v[j] * z[, j]), without the
// temporaries of doing it in R.
extern "C" SEXP quorvane_project_line(SEXP z, SEXP v)
{
    const Dims dims = double_matrix(z, "z");
    require(v, REALSXP, dims.cols, "v (one entry per column of z)");
    SEXP out = PROTECT(Rf_allocVector(REALSXP, dims.rows));
    line_along(REAL(z), dims.rows, dims.cols, REAL(v), REAL(out));
    UNPROTECT(1);
    return out;
}

// The rows' margins from a hyperplane: per row of z, s (line + offset), the
// line along v as quorvane_project_line gives it, s = 1 for class 1 (cls,
// integers) and -1 for any other, as R computes (2 cls - 1) * (line +
// offset) without its temporaries (at 10^7 rows each is 76 MB).
extern "C" SEXP quorvane_margins(SEXP z, SEXP cls, SEXP v, SEXP offset)
{
    const Dims dims = double_matrix(z, "z");
    require(v, REALSXP, dims.cols, "v (one entry per column of z)");
    require(cls, INTSXP, dims.rows, "cls (one per row of z)");
    require(offset, REALSXP, 1, "offset");
    SEXP out = PROTECT(Rf_allocVector(REALSXP, dims.rows));
    double* m = REAL(out);
    line_along(REAL(z), dims.rows, dims.cols, REAL(v), m);
    const double c = REAL(offset)[0];
    const int* classes = INTEGER(cls);
    for (R_xlen_t i = 0; i < dims.rows; ++i) {
        const double sign = classes[i] == 1 ? 1.0 : -1.0;
        m[i] = sign * (m[i] + c);
    }
    UNPROTECT(1);
    return out;
}

// The sum of v (doubles) from 0 in order, in double: the same bits on every
// machine, as project_line gives them for one row of v against ones.
extern "C" SEXP quorvane_sum_in_order(SEXP v)
{
    if (TYPEOF(v) != REALSXP) Rf_error("quorvane: v must be a double vector");
    const double* x = REAL(v);
    double sum = 0.0;
    for (R_xlen_t i = 0; i < XLENGTH(v); ++i) sum = sum + x[i];
    return Rf_ScalarReal(sum);
}

// The count along a line of distinct rows, as the search counts it: line
// (doubles), sign and mult (integers) hold one entry per distinct row (a
// sign of 1 is class 1, any other class 0, so 0/1 classes serve as signs);
// the rows are ordered on `threads` threads, with the same order on any.
// Returns the count, the tie group of each row and the first threshold that
// reaches the count. With below (an integer, NA for none), a line whose
// count buckets of its range prove to be at least below is not ordered:
// its count is then that bound, with no groups and no threshold (NULL, NA),
// and `at_least` says so.
extern "C" SEXP quorvane_count_line(SEXP line, SEXP sign, SEXP mult, SEXP threads, SEXP below)
{
    const int nu = checked_line(line, sign, mult);
    const int lanes = one_int(threads, 1, "threads");
    if (TYPEOF(below) != INTSXP || XLENGTH(below) != 1)
        Rf_error("quorvane: below must be one integer (NA for none)");
    const double* value = REAL(line);
    bool finite = true;
    for (int i = 0; i < nu && finite; ++i) finite = std::isfinite(value[i]);
    if (finite && INTEGER(below)[0] != NA_INTEGER && nu >= 2) {
        int bound = -1;
        const Failure failed = attempt([&] {
            std::unique_ptr<int[]> buckets(new int[nu]), weights(new int[nu]);
            double range[2];
            line_range(value, nu, range);
            bound = bound_reaching({value, INTEGER(sign), INTEGER(mult), nu, buckets.get(),
                                    weights.get()},
                                   range, INTEGER(below)[0]);
        });
        if (failed) raise(failed, "bounding the count along a direction");
        if (bound >= 0) return at_least(bound);
    }
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
    SEXP group = SET_VECTOR_ELT(result, 1, Rf_allocVector(INTSXP, nu));
    int count = 0;
    Cut cut{0, true};
    const Failure failed = attempt([&] {
        // the counts write each entry of their work before they read it: at
        // 10^7 rows zeroing it first would cost as much as the sort
        const std::size_t rows = nu > 0 ? nu : 1;
        std::unique_ptr<double[]> doubles(new double[work_doubles(nu, 0, false)]);
        std::unique_ptr<int[]> ints(new int[work_ints(nu, 0)]), group_sorted(new int[rows]);
        const SearchWork w = carve_work(doubles.get(), ints.get(), nu, 0, false);
        const Vec<const int> signs = vec<const int>(INTEGER(sign), nu),
                             mults = vec<const int>(INTEGER(mult), nu);
        if (finite) {  // the rows in order; infinities go the search's way
            int* order = w.idx.base;
            for (int i = 0; i < nu; ++i) order[i] = i + 1;
            // the keys in proj and tval, and isignc, before the counts use them
            const ChunkRunner on_threads = [&](int parts, const std::function<void(int)>& body) {
                for_chunks(parts, parts, body);
            };
            order_by_value(value, order, nu, w.proj.base, w.tval.base, w.isignc.base, lanes,
                           &on_threads);
            // the gathers and the scatter of many rows in blocks on the threads
            const int parts = lanes > 1 && nu >= threaded_order_rows ? lanes : 1,
                      span = (nu + parts - 1) / parts;
            auto in_blocks = [&](auto&& each) {
                for_chunks(parts, parts, [&](int c) {
                    for (int k = c * span + 1, last = std::min(nu, (c + 1) * span); k <= last; ++k)
                        each(k);
                });
            };
            in_blocks([&](int k) {
                const int row = order[k - 1];
                w.iresp(k) = sign_label(signs(row));
                w.iwt(k) = mults(row);
            });
            count = separation_of_ordered(w, nu, vec(group_sorted.get(), nu), &cut);
            int* group_of = INTEGER(group);
            in_blocks([&](int k) { group_of[w.idx(k) - 1] = group_sorted[k - 1]; });
        } else if (nu > 0) {  // rare: the search's steps, on zeroed work as it has
            std::fill(doubles.get(), doubles.get() + work_doubles(nu, 0, false), 0.0);
            std::fill(ints.get(), ints.get() + work_ints(nu, 0), 0);
            for (int i = 1; i <= nu; ++i) w.proj(i) = value[i - 1];
            count = recount(w, signs, mults, nu, vec(group_sorted.get(), nu),
                            vec(INTEGER(group), nu), Vec<double>{}, cut);
        }
    });
    if (failed) raise(failed, "counting along a direction");
    SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(count));
    SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(cut.after));
    SET_VECTOR_ELT(result, 3, Rf_ScalarLogical(cut.ones_above));
    SET_VECTOR_ELT(result, 4, Rf_ScalarLogical(FALSE));
    UNPROTECT(1);
    return named(result, count_names, 5);
}

// Whether the classes lie apart along a line of distinct rows (line, sign
// and mult as for quorvane_count_line, every value finite, every weight
// positive, both classes there) by more than a tie group: where the
// highest row of one class lies more than 1e-6 below the lowest of the
// other, the two are neighbours in the order, in different groups, and the
// count is 0 with the cut between the classes, whatever the order within
// them. NULL otherwise; else the count, each row's side as its group (1
// below the cut, 2 above), the cut after group 1 and the orientation: what
// the sides need, without ordering the rows.
extern "C" SEXP quorvane_apart_line(SEXP line, SEXP sign, SEXP mult)
{
    const int nu = checked_line(line, sign, mult);
    const double* value = REAL(line);
    const int *signs = INTEGER(sign), *mults = INTEGER(mult);
    double low[2] = {HUGE_VAL, HUGE_VAL}, high[2] = {-HUGE_VAL, -HUGE_VAL};
    long long weight[2] = {0, 0};
    bool finite = true, every_weight = true;  // a row of weight 0 may move the first cut
    for (int i = 0; i < nu; ++i) {
        const int c = signs[i] == 1;
        const double v = value[i];
        finite = finite && std::isfinite(v);
        low[c] = v < low[c] ? v : low[c];
        high[c] = v > high[c] ? v : high[c];
        weight[c] += mults[i];
        every_weight = every_weight && mults[i] > 0;
    }
    if (!finite || !every_weight || weight[0] <= 0 || weight[1] <= 0) return R_NilValue;
    const bool ones_above = low[1] - high[0] > 1e-6;
    if (!ones_above && !(low[0] - high[1] > 1e-6)) return R_NilValue;
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
    int* group = INTEGER(SET_VECTOR_ELT(result, 1, Rf_allocVector(INTSXP, nu)));
    for (int i = 0; i < nu; ++i) group[i] = ((signs[i] == 1) == ones_above) ? 2 : 1;
    SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(0));
    SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(1));
    SET_VECTOR_ELT(result, 3, Rf_ScalarLogical(ones_above));
    SET_VECTOR_ELT(result, 4, Rf_ScalarLogical(FALSE));
    UNPROTECT(1);
    return named(result, count_names, 5);
}

namespace {

// The largest (most) or smallest entry of line where below == (group <=
// after), as R's max and min find it: NaN when one is NaN, -Inf or +Inf
// when there is none.
double extreme(const double* line, const int* group, int nu, int after, bool below, bool most)
{
    double best = most ? -INFINITY : INFINITY;
    bool nan = false;
    for (int i = 0; i < nu; ++i) {
        if ((group[i] <= after) != below) continue;
        const double v = line[i];
        nan = nan || v != v;
        best = most ? (v > best ? v : best) : (v < best ? v : best);
    }
    return nan ? NAN : best;
}

} // namespace

// What a line of distinct rows says of the observations, in one pass over
// each: line (doubles) and group (integers) one entry per distinct row,
// cut_after and ones_above the count's cut, class1 (logicals, per distinct
// row) whether a row is of class 1, row_of (n integers, 1..nu) each
// observation's distinct row. A row is on the wrong side when it lies below
// the cut and is of class 1, or above it and of class 0, the other way
// round when class 1 lies below. Returns list(wrong_row, wrong_side,
// projection, threshold, class_one_above): the threshold halfway between
// the groups on either side of the cut, or beyond the lowest row when none
// lies below it.
extern "C" SEXP quorvane_line_sides(SEXP line, SEXP group, SEXP cut_after, SEXP ones_above,
                                    SEXP class1, SEXP row_of)
{
    if (TYPEOF(line) != REALSXP) Rf_error("quorvane: line must be a double vector");
    if (XLENGTH(line) > INT_MAX) Rf_error("quorvane: line has more than 2^31 - 1 entries");
    const int nu = static_cast<int>(XLENGTH(line));
    require(group, INTSXP, nu, "group (one per entry of line)");
    require(class1, LGLSXP, nu, "class1 (one per entry of line)");
    const int after = one_int(cut_after, 0, "cut_after");
    require(ones_above, LGLSXP, 1, "ones_above");
    if (LOGICAL(ones_above)[0] == NA_LOGICAL) Rf_error("quorvane: ones_above must not be NA");
    if (TYPEOF(row_of) != INTSXP) Rf_error("quorvane: row_of must be an integer vector");
    require_indexes(row_of, nu, "row_of");
    const bool above = LOGICAL(ones_above)[0] == TRUE;
    const double* value = REAL(line);
    const int *groups = INTEGER(group), *ones = LOGICAL(class1), *owner = INTEGER(row_of);
    for (int i = 0; i < nu; ++i)
        if (ones[i] == NA_LOGICAL) Rf_error("quorvane: class1 must not hold NA");
    const R_xlen_t n = XLENGTH(row_of);
    const char* names[] = {"wrong_row", "wrong_side", "projection", "threshold",
                           "class_one_above"};
    SEXP out = PROTECT(named(Rf_allocVector(VECSXP, 5), names, 5));
    int* wrong_row = LOGICAL(SET_VECTOR_ELT(out, 0, Rf_allocVector(LGLSXP, nu)));
    int* wrong_side = LOGICAL(SET_VECTOR_ELT(out, 1, Rf_allocVector(LGLSXP, n)));
    double* projection = REAL(SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, n)));
    for (int i = 0; i < nu; ++i) wrong_row[i] = ((groups[i] <= after) == (ones[i] != 0)) == above;
    for (R_xlen_t k = 0; k < n; ++k) {
        const int r = owner[k] - 1;
        wrong_side[k] = wrong_row[r];
        projection[k] = value[r];
    }
    double threshold;
    if (after < 1) {  // every row above: beyond the lowest, by a twentieth of the span (or of 1)
        const double lo = extreme(value, groups, nu, INT_MAX, true, false),
                     hi = extreme(value, groups, nu, INT_MAX, true, true), span = hi - lo;
        threshold = lo - 0.05 * (span != span ? span : (span > 1 ? span : 1.0));
    } else {
        threshold = (extreme(value, groups, nu, after, true, true) +
                     extreme(value, groups, nu, after, false, false)) / 2;
    }
    SET_VECTOR_ELT(out, 3, Rf_ScalarReal(threshold));
    SET_VECTOR_ELT(out, 4, Rf_ScalarLogical(above));
    UNPROTECT(1);
    return out;
}
