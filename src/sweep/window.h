// What the turns of a line (plane.cpp) and of a plane (space.cpp) share:
// the rows off the turn's axis ordered by their angle about it, exactly,
// and the window of half a turn swept over them. Private to sweep/.
#ifndef QUORVANE_SWEEP_WINDOW_H
#define QUORVANE_SWEEP_WINDOW_H

#include <algorithm>

#include "sweep/plane.h"

namespace quorvane {

// The m rows in `order`, each turned into the upper half turn (`flipped`
// when its direction was negated) with a cheap key of its angle: ordered by
// key, then put in their exact places by `cross(a, b)` (the sign of the
// turn from a's direction to b's, both turned; > 0 when a comes first).
// Then a window of half a turn sweeps them: past each angle the rows at it
// leave and those opposite enter, and between angles the count is the
// weight of class 0 inside plus class 1 outside (or the other way round),
// plus `pair` for the rows on the axis. `line(t, a, b, wrap)` writes into t
// the normal of a line (plane) inside the arc from row a's direction to
// row b's (negated when wrap; b < 0 when every row lies at one angle).
template <class Cross, class Line>
Turned sweep_window(const PlaneRows& r, int* order, int m, const double* key, const char* flipped,
                    const Cross& cross, int with0, int with1, int pair, int t0, int t1,
                    const Line& line)
{
    Turned best;
    std::sort(order, order + m, [key](int a, int b) {
        return key[a] < key[b] || (key[a] == key[b] && a < b);
    });
    // the keys' rounding may misplace near-equal angles: an insertion pass
    // with the exact sign puts every angle in its place
    for (int a = 1; a < m; ++a) {
        const int v = order[a];
        int b = a;
        for (; b > 0 && cross(v, order[b - 1]) > 0; --b) order[b] = order[b - 1];
        order[b] = v;
    }
    // A window of directions (psi, psi + pi) holds the rows on the positive
    // side of the normal at psi + pi/2. Just past the first angle a it holds
    // the rows at angles in (a, pi), and those at a + pi (turned onto a).
    const int first = order[0];
    int above0 = 0, above1 = 0;
    auto move = [&](int j, int sign) { (r.cls[j] ? above1 : above0) += sign * r.mult[j]; };
    for (int k = 0; k < m; ++k) {
        const int j = order[k];
        if ((cross(first, j) == 0) == static_cast<bool>(flipped[j])) move(j, 1);
    }
    auto arc = [&](int start, int next) {
        const int below0 = t0 - with0 - above0, below1 = t1 - with1 - above1;
        const int up = above0 + below1, down = above1 + below0;
        const int count = std::min(up, down) + pair;
        if (count >= best.count) return;
        best.count = count;
        best.ones_above = up <= down;
        line(best, order[start], next < 0 ? -1 : order[next], next == 0);
    };
    int start = 0;
    bool one_angle = true;
    while (start < m) {
        int end = start + 1;
        while (end < m && cross(order[start], order[end]) == 0) ++end;
        if (start > 0)
            for (int k = start; k < end; ++k) move(order[k], flipped[order[k]] ? 1 : -1);
        if (end < m) one_angle = false;
        arc(start, end < m ? end : (one_angle ? -1 : 0));
        start = end;
    }
    return best;
}

} // namespace quorvane

#endif
