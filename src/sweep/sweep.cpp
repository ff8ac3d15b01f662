// The .Call entry of the turn about every row (sweep/plane.h): the distinct
// rows of two columns in the data's own numbers, the least count over every
// line and a direction reaching it.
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

namespace {

double times_steps(double v, const std::vector<double>& factors)
{
    for (double f : factors) v *= f;
    return v;
}

} // namespace

// x: the data (n x P doubles); first: the observation of each distinct row;
// columns: the two columns, with their exponents (the routine's units, exact
// powers of two) and scales (data units); cls (0/1) and mult per distinct
// row; enough: a count at which the turn may stop (no line does better);
// threads. Returns list(count, decided, direction, ones_above): the least
// count, whether every sign could be decided exactly (when not, count is NA),
// and a direction in standardised units (each entry the normal's times the
// column's scale) along which a line reaches it, class 1 on its positive
// side when ones_above. The rows are turned about in blocks, and between
// blocks an interrupt is taken (then NULL; the R caller signals it).
extern "C" SEXP quorvane_plane_sweep(SEXP x, SEXP first, SEXP columns, SEXP exponents,
                                     SEXP scale, SEXP cls, SEXP mult, SEXP enough, SEXP threads)
{
    const Dims dims = double_matrix(x, "x");
    require_indexes(first, dims.rows, "first");
    require_indexes(columns, dims.cols, "columns", "column");
    if (XLENGTH(columns) != 2) Rf_error("quorvane: columns must name two columns");
    require(exponents, REALSXP, 2, "exponents (one per column)");
    require(scale, REALSXP, 2, "scale (one per column)");
    const R_xlen_t n = XLENGTH(first);
    if (n < 1 || n > INT_MAX / 2) Rf_error("quorvane: first must hold 1 to 2^30 rows");
    require(cls, INTSXP, n, "cls (one per row)");
    check_weights(mult, static_cast<int>(n));
    const int stop_at = one_int(enough, 0, "enough");
    const int lanes = one_int(threads, 1, "threads");
    for (R_xlen_t i = 0; i < n; ++i)
        if (INTEGER(cls)[i] != 0 && INTEGER(cls)[i] != 1) Rf_error("quorvane: cls must be 0 or 1");
    for (int c = 0; c < 2; ++c)
        if (!(REAL(exponents)[c] == std::floor(REAL(exponents)[c]) &&
              std::fabs(REAL(exponents)[c]) <= 1e6))
            Rf_error("quorvane: exponents must be whole numbers");

    const int nu = static_cast<int>(n);
    const int *obs = INTEGER(first), *col = INTEGER(columns), *cl = INTEGER(cls), *w = INTEGER(mult);
    const double* data = REAL(x);
    const double *ex = REAL(exponents), *sc = REAL(scale);
    Turned best;
    bool decided = true, stopped = false;
    double dir[2] = {0, 0};
    const Failure failed = attempt([&] {
        std::vector<double> xy[2];
        double unit[2];
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> steps = pow2_steps(ex[c]);
            const double* column = data + static_cast<size_t>(dims.rows) * (col[c] - 1);
            xy[c].resize(nu);
            for (int i = 0; i < nu; ++i) {
                xy[c][i] = times_steps(column[obs[i] - 1], steps);
                if (!exact_range(xy[c][i])) decided = false;
            }
            unit[c] = times_steps(sc[c], steps);
        }
        if (!decided) return;
        int t0 = 0, t1 = 0;
        for (int i = 0; i < nu; ++i) (cl[i] ? t1 : t0) += w[i];
        const PlaneRows rows{xy[0].data(), xy[1].data(), cl, w, nu};
        std::vector<TurnSpace> spaces(lanes, TurnSpace(nu));
        std::vector<Turned> turned(nu);
        // blocks of rows: between them an interrupt is taken and the turn
        // stops once a line reaches `enough`; the least over the rows, the
        // first row reaching it, is the same on any number of threads
        const int block = std::max(64, 16 * lanes);
        for (int from = 0; from < nu && !stopped; from += block) {
            const int to = std::min(nu, from + block);
            for_chunks_in_lanes(to - from, lanes, [&](int k, int lane) {
                turned[from + k] = turn_about(rows, from + k, t0, t1, spaces[lane]);
            });
            for (int i = from; i < to; ++i)
                if (turned[i].count < best.count) best = turned[i];
            if (best.count <= stop_at) break;
            stopped = interrupt_pending();
        }
        dir[0] = best.nx * unit[0];
        dir[1] = best.ny * unit[1];
    });
    if (failed) raise(failed, "the turn of a line about every row");
    if (stopped) return R_NilValue;
    const char* names[] = {"count", "decided", "direction", "ones_above"};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(decided ? best.count : NA_INTEGER));
    SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(decided));
    SEXP d = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(d)[0] = dir[0];
    REAL(d)[1] = dir[1];
    SET_VECTOR_ELT(out, 2, d);
    SET_VECTOR_ELT(out, 3, Rf_ScalarLogical(best.ones_above));
    UNPROTECT(2);
    return named(out, names, 4);
}
