// The .Call entry of the turns (sweep/plane.h): the distinct rows of two or
// three columns in the data's own numbers, the least count over every line
// of the plane (plane of space) and a direction reaching it.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "entries/entries.h"
#include "sweep/plane.h"
#include "threads/threads.h"

using namespace quorvane;

// x: the data (n x P doubles); first: the observation of each distinct row;
// columns: the two or three columns, with their exponents (the routine's units, exact
// powers of two) and scales (data units); cls (0/1) and mult per distinct
// row; enough: a count at which the turn may stop (no line does better);
// threads. Returns list(count, decided, direction, ones_above, through): the
// least count, whether every sign could be decided exactly (when not, count
// is NA), and a direction in standardised units (each entry the normal's
// times the column's scale) along which a line reaches it, class 1 on its
// positive side when ones_above, the line passing through distinct row
// `through` (1-based). The line turns about each row (the plane about the
// line through each row and every later one), the rows in blocks, and
// between blocks an interrupt is taken (then NULL; the R caller signals it).
extern "C" SEXP quorvane_sweep(SEXP x, SEXP first, SEXP columns, SEXP exponents,
                                     SEXP scale, SEXP cls, SEXP mult, SEXP enough, SEXP threads)
{
    const Dims dims = double_matrix(x, "x");
    require_indexes(first, dims.rows, "first");
    require_indexes(columns, dims.cols, "columns", "column");
    const int dim = static_cast<int>(XLENGTH(columns));
    if (dim != 2 && dim != 3) Rf_error("quorvane: columns must name two or three columns");
    require(exponents, REALSXP, dim, "exponents (one per column)");
    require(scale, REALSXP, dim, "scale (one per column)");
    const R_xlen_t n = XLENGTH(first);
    if (n < 1 || n > INT_MAX / 2) Rf_error("quorvane: first must hold 1 to 2^30 rows");
    require(cls, INTSXP, n, "cls (one per row)");
    check_weights(mult, static_cast<int>(n));
    const int stop_at = one_int(enough, 0, "enough");
    const int lanes = one_int(threads, 1, "threads");
    for (R_xlen_t i = 0; i < n; ++i)
        if (INTEGER(cls)[i] != 0 && INTEGER(cls)[i] != 1) Rf_error("quorvane: cls must be 0 or 1");
    for (int c = 0; c < dim; ++c)
        if (!(REAL(exponents)[c] == std::floor(REAL(exponents)[c]) &&
              std::fabs(REAL(exponents)[c]) <= 1e6))
            Rf_error("quorvane: exponents must be whole numbers");

    const int nu = static_cast<int>(n);
    const int *obs = INTEGER(first), *col = INTEGER(columns), *cl = INTEGER(cls), *w = INTEGER(mult);
    const double* data = REAL(x);
    const double *ex = REAL(exponents), *sc = REAL(scale);
    Turned best;
    int through = 0;
    bool decided = true, stopped = false;
    double dir[3] = {0, 0, 0};
    const Failure failed = attempt([&] {
        std::vector<double> xy[3];
        double unit[3];
        for (int c = 0; c < dim; ++c) {
            const std::vector<double> steps = pow2_steps(ex[c]);
            const double* column = data + static_cast<size_t>(dims.rows) * (col[c] - 1);
            xy[c].resize(nu);
            for (int i = 0; i < nu; ++i) {
                xy[c][i] = times_steps(column[obs[i] - 1], steps);
                if (!(dim == 2 ? exact_range(xy[c][i]) : exact_range3(xy[c][i]))) decided = false;
            }
            unit[c] = times_steps(sc[c], steps);
        }
        if (!decided) return;
        int t0 = 0, t1 = 0;
        for (int i = 0; i < nu; ++i) (cl[i] ? t1 : t0) += w[i];
        const PlaneRows rows{xy[0].data(), xy[1].data(), dim == 3 ? xy[2].data() : nullptr, cl,
                             w, nu};
        // in space, the plane about the line through row i and each later row
        auto about = [&](int i, TurnSpace& space) {
            if (dim == 2) return turn_about(rows, i, t0, t1, space);
            Turned least;
            for (int j = i + 1; j < nu; ++j) {
                if (xy[0][i] == xy[0][j] && xy[1][i] == xy[1][j] && xy[2][i] == xy[2][j])
                    continue;   // no line: these rows lie on the lines through others
                const Turned t = turn_about_axis(rows, i, j, t0, t1, space);
                if (t.count < least.count) least = t;
            }
            return least;
        };
        std::vector<TurnSpace> spaces(lanes, TurnSpace(nu));
        std::vector<Turned> turned(nu);
        // blocks of rows: between them an interrupt is taken and the turn
        // stops once a line reaches `enough`; the least over the rows, the
        // first row reaching it, is the same on any number of threads
        const int block = dim == 2 ? std::max(64, 16 * lanes) : 2 * lanes;
        for (int from = 0; from < nu && !stopped; from += block) {
            const int to = std::min(nu, from + block);
            for_chunks_in_lanes(to - from, lanes, [&](int k, int lane) {
                turned[from + k] = about(from + k, spaces[lane]);
            });
            for (int i = from; i < to; ++i)
                if (turned[i].count < best.count) {
                    best = turned[i];
                    through = i + 1;
                }
            if (best.count <= stop_at) break;
            stopped = interrupt_pending();
        }
        const double normal[3] = {best.nx, best.ny, best.nz};
        for (int c = 0; c < dim; ++c) dir[c] = normal[c] * unit[c];
    });
    if (failed) raise(failed, "the turn of a line about every row");
    if (stopped) return R_NilValue;
    const char* names[] = {"count", "decided", "direction", "ones_above", "through"};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(decided ? best.count : NA_INTEGER));
    SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(decided));
    SEXP d = PROTECT(Rf_allocVector(REALSXP, dim));
    for (int c = 0; c < dim; ++c) REAL(d)[c] = dir[c];
    SET_VECTOR_ELT(out, 2, d);
    SET_VECTOR_ELT(out, 3, Rf_ScalarLogical(best.ones_above));
    SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(through));
    UNPROTECT(2);
    return named(out, names, 5);
}
