// The compiled half of the lower bound's groups (R/bounds.R): a wrong row's
// nearest rows of the other class, among a window of them, and the small
// meeting programs that turn each such neighbourhood into a group.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "entries.h"
#include "programs/lp.h"

using namespace quorvane;

namespace {

// The rows a neighbourhood is sought among: m rows as the columns of the
// p x m row-major zt, their row numbers (`row`, 1-based into cap) and,
// where given, their places along a line, ascending.
struct Candidates {
    const double* zt;
    const int* row;
    const double* place;  // or nullptr
    int p, m;
};

// The `most` rows of c nearest `centre` whose capacity `left` is positive
// (among the `wide` rows placed nearest `at`, with places), appended to
// `near` as 1-based row numbers. Squared distances are summed from 0 in
// column order; the rows within the most-th least distance are taken in
// their order, the first `most` of them. Fewer when fewer rows have
// capacity left. `usable` and `distance` are scratch.
void nearest_usable(const Candidates& c, const double* centre, double at, int wide, int most,
                    const int* left, std::vector<int>& near, std::vector<int>& usable,
                    std::vector<double>& distance)
{
    int first = 0, length = c.m;
    if (c.place && c.m > wide) {
        // the rows placed at or below `at`, as R's findInterval counts them
        const int mid = static_cast<int>(std::upper_bound(c.place, c.place + c.m, at) - c.place);
        first = std::max(0, std::min(mid - wide / 2 - 1, c.m - wide));
        length = wide;
    }
    usable.clear();
    distance.clear();
    for (int j = first; j < first + length; ++j) {
        if (left[c.row[j] - 1] <= 0) continue;
        double d = 0.0;
        for (int i = 0; i < c.p; ++i) {
            const double gap = c.zt[static_cast<size_t>(j) * c.p + i] - centre[i];
            d = d + gap * gap;
        }
        usable.push_back(j);
        distance.push_back(d);
    }
    const int taken = std::min(most, static_cast<int>(usable.size()));
    if (taken == 0) return;
    std::vector<double> sorted(distance);
    std::nth_element(sorted.begin(), sorted.begin() + (taken - 1), sorted.end());
    const double kth = sorted[taken - 1];
    int filled = 0;
    for (size_t t = 0; t < usable.size() && filled < taken; ++t)
        if (distance[t] <= kth) {
            near.push_back(c.row[usable[t]]);
            ++filled;
        }
}

// A group found: its rows (1-based), each class's weights summing to 1, the
// distance of the classes' weighted means and how many times it is used.
struct Group {
    std::vector<int> rows;
    std::vector<double> weights;
    double distance;
    int times;
};

// The meeting the program's lambda (on rows, 1-based) describes, where its
// classes' weighted means in z come within `tolerance`: the rows whose
// lambda exceeds 1e-12, each class's weights divided by their sum (in
// order), the distance from the two sums of each column (in order).
bool meeting_of(const double* z, int n, int p, const int* cls, const std::vector<int>& rows,
                const std::vector<double>& lambda, double tolerance, Group& g)
{
    g.rows.clear();
    g.weights.clear();
    double total[2] = {0.0, 0.0};
    for (size_t t = 0; t < rows.size(); ++t)
        if (lambda[t] > 1e-12) {
            g.rows.push_back(rows[t]);
            g.weights.push_back(lambda[t]);
            total[cls[rows[t] - 1] == 1] += lambda[t];
        }
    if (!(total[0] > 0) || !(total[1] > 0)) return false;
    for (size_t t = 0; t < g.rows.size(); ++t) g.weights[t] /= total[cls[g.rows[t] - 1] == 1];
    double squares = 0.0;
    for (int j = 0; j < p; ++j) {
        double mean[2] = {0.0, 0.0};
        for (size_t t = 0; t < g.rows.size(); ++t) {
            const int i = g.rows[t] - 1;
            mean[cls[i] == 1] += z[static_cast<size_t>(j) * n + i] * g.weights[t];
        }
        const double gap = mean[1] - mean[0];
        squares += gap * gap;
    }
    g.distance = std::sqrt(squares);
    return g.distance <= tolerance;
}

SEXP list_of_groups(const std::vector<Group>& found, const std::vector<int>& cap)
{
    const R_xlen_t k = static_cast<R_xlen_t>(found.size());
    SEXP rows = PROTECT(Rf_allocVector(VECSXP, k)), weights = PROTECT(Rf_allocVector(VECSXP, k));
    SEXP distance = PROTECT(Rf_allocVector(REALSXP, k)), times = PROTECT(Rf_allocVector(INTSXP, k));
    for (R_xlen_t g = 0; g < k; ++g) {
        const Group& f = found[g];
        SEXP r = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(f.rows.size()));
        SET_VECTOR_ELT(rows, g, r);
        std::copy(f.rows.begin(), f.rows.end(), INTEGER(r));
        SET_VECTOR_ELT(weights, g, doubles_of(f.weights));
        REAL(distance)[g] = f.distance;
        INTEGER(times)[g] = f.times;
    }
    SEXP left = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(cap.size())));
    std::copy(cap.begin(), cap.end(), INTEGER(left));
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SET_VECTOR_ELT(out, 0, rows);
    SET_VECTOR_ELT(out, 1, weights);
    SET_VECTOR_ELT(out, 2, distance);
    SET_VECTOR_ELT(out, 3, times);
    SET_VECTOR_ELT(out, 4, left);
    const char* names[] = {"rows", "weights", "distance", "times", "cap"};
    UNPROTECT(6);
    return named(out, names, 5);
}

// Each class's rows as a p x m row-major block, in the order of `of_class`.
std::vector<double> rows_as_columns(const double* z, int n, int p, const int* rows, int m)
{
    std::vector<double> zt(static_cast<size_t>(m) * p);
    for (int t = 0; t < m; ++t)
        for (int j = 0; j < p; ++j) zt[static_cast<size_t>(t) * p + j] = z[static_cast<size_t>(j) * n + rows[t] - 1];
    return zt;
}

} // namespace

// The `k` rows nearest `centre` (p doubles) among those of `other` (row
// numbers, 1-based, into `cap`) whose capacity is positive; zt (p x
// length(other) doubles) holds their rows as columns. With `places` (each
// row's place along a line, ascending) only the `window` rows whose places
// are nearest `at` are looked at (see nearest_usable).
extern "C" SEXP quorvane_nearest_rows(SEXP zt, SEXP centre, SEXP places, SEXP at, SEXP window,
                                      SEXP other, SEXP cap, SEXP k)
{
    const Dims dims = double_matrix(zt, "zt");
    const int p = dims.rows, m = dims.cols;
    require(centre, REALSXP, p, "centre (one per row of zt)");
    require(other, INTSXP, m, "other (one per column of zt)");
    if (TYPEOF(cap) != INTSXP) Rf_error("quorvane: cap must be an integer vector");
    require_indexes(other, static_cast<int>(XLENGTH(cap)), "other");
    const int most = one_int(k, 0, "k"), wide = one_int(window, 1, "window");
    const bool windowed = places != R_NilValue && m > wide;
    if (windowed) require(places, REALSXP, m, "places (one per column of zt)");
    const double where = windowed ? one_double(at, "at") : 0.0;
    std::vector<int> near, usable;
    std::vector<double> distance;
    const Failure failed = attempt([&] {
        const Candidates c{REAL(zt), INTEGER(other), windowed ? REAL(places) : nullptr, p, m};
        nearest_usable(c, REAL(centre), where, wide, most, INTEGER(cap), near, usable, distance);
    });
    if (failed) {
        std::vector<int>().swap(near);
        std::vector<int>().swap(usable);
        std::vector<double>().swap(distance);
        raise(failed, "the nearest rows");
    }
    SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(near.size()));
    std::copy(near.begin(), near.end(), INTEGER(out));
    return out;
}

// The groups of a wrong row and its nearest rows, for each row of `seeds`
// (1-based, in turn) whose capacity is left: its `k` nearest rows of the
// other class and its `k_alike` nearest of its own with capacity left (each
// among the `window` of them placed nearest it along the line, where
// `along` gives each row's place), then the meeting program on the row and
// those, with all the weight it can put on the row, within `iterations`
// simplex iterations.
// A meeting whose classes' weighted means come within `tolerance` in z is
// a group; it is used min(cap) times, and its rows' capacities fall by
// that before the next seed. z: n x p, cls: n integers 0/1, cap: n
// integers, of_class: a list of each class's rows (1-based), in the order
// of their places (`along`, n doubles, or NULL: no window). Returns the
// groups (rows, weights, distance, times) and the capacities left; NA when
// interrupted. An R error without Clp.
extern "C" SEXP quorvane_neighbour_groups(SEXP z, SEXP cls, SEXP cap, SEXP seeds, SEXP of_class,
                                          SEXP along, SEXP k, SEXP k_alike, SEXP window,
                                          SEXP iterations, SEXP tolerance)
{
    const Dims dims = double_matrix(z, "z");
    const int n = dims.rows, p = dims.cols;
    require(cls, INTSXP, n, "cls");
    require(cap, INTSXP, n, "cap");
    for (int i = 0; i < n; ++i) {
        if (INTEGER(cls)[i] != 0 && INTEGER(cls)[i] != 1) Rf_error("quorvane: cls must be 0 or 1");
        if (!(INTEGER(cap)[i] >= 0)) Rf_error("quorvane: cap must be 0 or more");  // NA too
    }
    if (TYPEOF(seeds) != INTSXP) Rf_error("quorvane: seeds must be an integer vector");
    require_indexes(seeds, n, "seeds");
    if (TYPEOF(of_class) != VECSXP || XLENGTH(of_class) != 2)
        Rf_error("quorvane: of_class must be a list of two integer vectors");
    for (int c = 0; c < 2; ++c) {
        SEXP rows = VECTOR_ELT(of_class, c);
        if (TYPEOF(rows) != INTSXP) Rf_error("quorvane: of_class must be a list of two integer vectors");
        require_indexes(rows, n, "of_class");
    }
    if (along != R_NilValue) require(along, REALSXP, n, "along");
    const int most = one_int(k, 1, "k"), wide = one_int(window, 1, "window");
    const int alike = one_int(k_alike, 0, "k_alike");
    const int limit = one_int(iterations, 0, "iterations");
    const double within = one_double(tolerance, "tolerance");
    for (R_xlen_t t = 0; t < XLENGTH(z); ++t)
        if (!std::isfinite(REAL(z)[t])) Rf_error("quorvane: z must be finite numbers");
    if (!have_lp_solver()) Rf_error("quorvane was built without the Clp solver");
    const double* x = REAL(z);
    const int* klass = INTEGER(cls);
    std::vector<int> left, usable, rows;
    std::vector<double> distance, lambda, cost;
    std::vector<Group> found;
    bool interrupted = false;
    const Failure failed = attempt([&] {
        left.assign(INTEGER(cap), INTEGER(cap) + n);
        std::vector<double> zt[2], places[2];
        Candidates of[2];
        for (int c = 0; c < 2; ++c) {
            SEXP member = VECTOR_ELT(of_class, c);
            const int m = static_cast<int>(XLENGTH(member));
            zt[c] = rows_as_columns(x, n, p, INTEGER(member), m);
            if (along != R_NilValue)
                for (int t = 0; t < m; ++t) places[c].push_back(REAL(along)[INTEGER(member)[t] - 1]);
            of[c] = Candidates{zt[c].data(), INTEGER(member),
                               along != R_NilValue ? places[c].data() : nullptr, p, m};
        }
        std::vector<double> centre(p);
        std::vector<int> zero_based;
        Group g;
        for (R_xlen_t s = 0; s < XLENGTH(seeds); ++s) {
            if (s % 64 == 0 && interrupt_pending()) {
                interrupted = true;
                return;
            }
            const int r = INTEGER(seeds)[s];
            if (left[r - 1] == 0) continue;
            for (int j = 0; j < p; ++j) centre[j] = x[static_cast<size_t>(j) * n + r - 1];
            rows.assign(1, r);
            const double at = along != R_NilValue ? REAL(along)[r - 1] : 0.0;
            nearest_usable(of[1 - klass[r - 1]], centre.data(), at, wide, most, left.data(), rows,
                           usable, distance);
            if (static_cast<int>(rows.size()) < p + 2) continue;  // the row and p + 1 others
            if (alike > 0) {  // and its own class's nearest, the row itself aside
                const int kept = left[r - 1];
                left[r - 1] = 0;
                nearest_usable(of[klass[r - 1]], centre.data(), at, wide, alike, left.data(), rows,
                               usable, distance);
                left[r - 1] = kept;
            }
            zero_based.resize(rows.size());
            for (size_t t = 0; t < rows.size(); ++t) zero_based[t] = rows[t] - 1;
            cost.assign(rows.size(), 0.0);
            cost[0] = -1.0;  // as much weight on the row as can be
            const Solved solved = meeting_program(x, n, p, klass, zero_based.data(),
                                                  static_cast<int>(rows.size()), cost.data(), limit,
                                                  lambda);
            if (solved == Solved::interrupted) {
                interrupted = true;
                return;
            }
            if (solved != Solved::yes || !meeting_of(x, n, p, klass, rows, lambda, within, g))
                continue;
            int times = left[g.rows[0] - 1];
            for (int row : g.rows) times = std::min(times, left[row - 1]);
            for (int row : g.rows) left[row - 1] -= times;
            g.times = times;
            found.push_back(g);
        }
    });
    if (failed) {
        std::vector<Group>().swap(found);
        std::vector<int>().swap(left);
        raise(failed, "the neighbour groups");
    }
    if (interrupted) return Rf_ScalarLogical(NA_LOGICAL);
    return list_of_groups(found, left);
}
