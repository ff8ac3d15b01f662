// The compiled half of the lower bound's groups (R/bounds.R): a wrong row's
// nearest rows of the other class, among a window of them.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <vector>

#include "entries.h"

using namespace quorvane;

// The `k` rows nearest `centre` (p doubles) among those of `other` (row
// numbers, 1-based, into `cap`) whose capacity is positive; zt (p x
// length(other) doubles) holds their rows as columns. With `places` (each
// row's place along a line, ascending) only the `window` rows whose places
// are nearest `at` are looked at. Squared distances are summed from 0 in
// column order; the rows within the k-th least distance are taken in
// their order, the first k of them. Fewer when fewer rows have capacity
// left.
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
    int first = 0, length = m;
    if (places != R_NilValue && m > wide) {
        require(places, REALSXP, m, "places (one per column of zt)");
        const double* place = REAL(places);
        // the rows placed at or below `at`, as R's findInterval counts them
        const int mid = static_cast<int>(
            std::upper_bound(place, place + m, one_double(at, "at")) - place);
        first = std::max(0, std::min(mid - wide / 2 - 1, m - wide));
        length = wide;
    }
    const double *x = REAL(zt), *c = REAL(centre);
    const int *row = INTEGER(other), *left = INTEGER(cap);
    std::vector<int> usable;
    std::vector<double> distance;
    for (int j = first; j < first + length; ++j) {
        if (left[row[j] - 1] <= 0) continue;
        double d = 0.0;
        for (int i = 0; i < p; ++i) {
            const double gap = x[static_cast<size_t>(j) * p + i] - c[i];
            d = d + gap * gap;
        }
        usable.push_back(j);
        distance.push_back(d);
    }
    const int taken = std::min(most, static_cast<int>(usable.size()));
    SEXP out = PROTECT(Rf_allocVector(INTSXP, taken));
    if (taken > 0) {
        std::vector<double> sorted(distance);
        std::nth_element(sorted.begin(), sorted.begin() + (taken - 1), sorted.end());
        const double kth = sorted[taken - 1];
        int filled = 0;
        for (size_t t = 0; t < usable.size() && filled < taken; ++t)
            if (distance[t] <= kth) INTEGER(out)[filled++] = row[usable[t]];
    }
    UNPROTECT(1);
    return out;
}
