// A line turned about each row of the plane (see plane.h), with the exact
// signs of the turn.
#include "fp_strict.h"

#include "sweep/plane.h"

#include <algorithm>
#include <cmath>

#include "sweep/window.h"

namespace quorvane {

Turned turn_about(const PlaneRows& r, int i, int t0, int t1, TurnSpace& s)
{
    const double xi = r.x[i], yi = r.y[i];
    // rows equal to row i go wherever row i goes
    int with0 = 0, with1 = 0, m = 0;
    for (int j = 0; j < r.n; ++j) {
        const double dx = r.x[j] - xi, dy = r.y[j] - yi;   // signs exact
        if (dx == 0 && dy == 0) {
            (r.cls[j] ? with1 : with0) += r.mult[j];
            continue;
        }
        // each row's direction from row i, turned into the upper half plane
        // (angles 0 <= a < pi), with a cheap key of its angle
        const bool flip = !(dy > 0 || (dy == 0 && dx > 0));
        const double cx = flip ? -dx : dx, cy = flip ? -dy : dy;
        s.flipped[j] = flip;
        s.key[j] = 1.0 - cx / (std::fabs(cx) + std::fabs(cy));
        s.order[m++] = j;
    }
    const int pair = std::min(with0, with1);
    if (m == 0) {
        Turned alone;
        alone.count = pair;
        return alone;
    }
    const char* flipped = s.flipped.data();
    auto cross = [&](int a, int b) {
        const int o = orientation(r.x[a], r.y[a], r.x[b], r.y[b], xi, yi);
        return flipped[a] == flipped[b] ? o : -o;
    };
    // the row's direction from row i, turned (and negated when `negate`)
    auto turned = [&](int a, bool negate, double& ux, double& uy) {
        const double sign = (flipped[a] != negate) ? -1 : 1;
        ux = sign * (r.x[a] - xi);
        uy = sign * (r.y[a] - yi);
    };
    // the normal a quarter turn from the middle of the arc's ends (half a
    // turn apart when every row lies on one line through row i)
    auto line = [&](Turned& t, int a, int b, bool wrap) {
        double ux, uy, wx, wy;
        turned(a, false, ux, uy);
        if (b < 0) {
            wx = -uy;
            wy = ux;
        } else {
            double vx, vy;
            turned(b, wrap, vx, vy);
            const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
            wx = ux / lu + vx / lv;
            wy = uy / lu + vy / lv;
        }
        t.nx = -wy;
        t.ny = wx;
    };
    return sweep_window(r, s.order.data(), m, s.key.data(), flipped, cross, with0, with1, pair,
                        t0, t1, line);
}

} // namespace quorvane
