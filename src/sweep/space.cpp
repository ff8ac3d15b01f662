// A plane turned about the line through each pair of rows of space (see
// plane.h), with the exact signs of the turn.
#include "fp_strict.h"

#include "sweep/plane.h"

#include <algorithm>
#include <cmath>

#include "sweep/window.h"

namespace quorvane {

namespace {

void cross_product(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The least weight on the wrong side of a point splitting the rows `on`
// of a line (ordered along it by `along`, equal rows together), either
// side for either class; ones_high: whether class 1 lies beyond the split
// (greater `along`) where it is reached, and the rows either side of the
// split (-1 when it leaves every row on one side).
struct Split {
    int count;
    bool ones_high;
    int below, beyond;
};

Split least_along(const PlaneRows& r, int* on, int k, const double* along)
{
    std::sort(on, on + k, [along](int a, int b) {
        return along[a] < along[b] || (along[a] == along[b] && a < b);
    });
    int all0 = 0, all1 = 0;
    for (int q = 0; q < k; ++q) (r.cls[on[q]] ? all1 : all0) += r.mult[on[q]];
    Split best{std::min(all0, all1), true, -1, -1};
    int left0 = 0, left1 = 0;
    for (int q = 0; q < k; ++q) {
        (r.cls[on[q]] ? left1 : left0) += r.mult[on[q]];
        if (q + 1 < k && along[on[q + 1]] == along[on[q]]) continue;   // equal rows stay together
        const int high = left1 + (all0 - left0), low = left0 + (all1 - left1);
        if (std::min(high, low) < best.count && q + 1 < k)
            best = Split{std::min(high, low), high <= low, on[q], on[q + 1]};
    }
    return best;
}

} // namespace

Turned turn_about_axis(const PlaneRows& r, int i, int j, int t0, int t1, TurnSpace& s)
{
    const double* col[3] = {r.x, r.y, r.z};
    auto point = [&](int k, double p[3]) {
        for (int c = 0; c < 3; ++c) p[c] = col[c][k];
    };
    double pi[3], pj[3], a[3];
    point(i, pi);
    point(j, pj);
    for (int c = 0; c < 3; ++c) a[c] = pj[c] - pi[c];   // the axis; each sign exact
    // the turn's zero: the half plane from the axis towards the coordinate
    // axis m along which the axis runs least (never along it); u, v the
    // other two, in the order that makes the sign below det[a, e_m, d]
    int m = 0;
    for (int c = 1; c < 3; ++c)
        if (std::fabs(a[c]) < std::fabs(a[m])) m = c;
    const int u = (m + 2) % 3, v = (m + 1) % 3, w = a[u] != 0 ? u : v;
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2], la = std::sqrt(aa);
    int with0 = 0, with1 = 0, m_off = 0, k_on = 0;
    for (int k = 0; k < r.n; ++k) {
        double pk[3];
        point(k, pk);
        // the side of the half plane's plane, then (in that plane) whether
        // towards e_m or away from it; neither: on the axis
        int side = orientation(pj[u], pj[v], pk[u], pk[v], pi[u], pi[v]);
        if (side == 0) {
            side = orientation(pj[w], pj[m], pk[w], pk[m], pi[w], pi[m]);
            if (a[w] < 0) side = -side;
        }
        if (side == 0) {
            s.on_axis[k_on++] = k;
            (r.cls[k] ? with1 : with0) += r.mult[k];
            continue;
        }
        const bool flip = side < 0;
        // a cheap key of its angle about the axis, from e_m's part across it
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = pk[c] - pi[c];
        const double ad = a[0] * d[0] + a[1] * d[1] + a[2] * d[2];
        double ex = d[m] - a[m] * (ad / aa), ey = (a[u] * d[v] - a[v] * d[u]) / la;
        if (flip) {
            ex = -ex;
            ey = -ey;
        }
        const double size = std::fabs(ex) + std::fabs(ey);
        s.flipped[k] = flip;
        s.key[k] = size > 0 ? 1.0 - ex / size : 0.0;
        s.order[m_off++] = k;
    }
    // the rows on the axis split where a plane tilted off it crosses
    double* along = s.key.data();   // their keys are free: reused for their places
    for (int q = 0; q < k_on; ++q) along[s.on_axis[q]] = col[w][s.on_axis[q]];
    const Split split = least_along(r, s.on_axis.data(), k_on, along);
    const int pair = split.count;
    Turned best;
    if (m_off == 0) {   // every row on the line: a plane across it
        best.count = pair;
        best.ones_above = split.ones_high == (a[w] > 0);
        best.nx = a[0];
        best.ny = a[1];
        best.nz = a[2];
        return best;
    }
    const char* flipped = s.flipped.data();
    auto cross = [&](int p, int q) {
        double pp[3], pq[3];
        point(p, pp);
        point(q, pq);
        const int o = orientation3(pj, pp, pq, pi);
        return flipped[p] == flipped[q] ? o : -o;
    };
    auto turned = [&](int p, bool negate, double out[3]) {
        const double sign = (flipped[p] != negate) ? -1 : 1;
        for (int c = 0; c < 3; ++c) out[c] = sign * (col[c][p] - pi[c]);
    };
    // the normal a x (the middle of the arc's ends), or a x (a x the end)
    // when every row lies in one plane through the axis
    auto plane = [&](Turned& t, int p, int q, bool wrap) {
        double up[3], mid[3], n[3];
        turned(p, false, up);
        if (q < 0) {
            cross_product(a, up, mid);
        } else {
            double uq[3];
            turned(q, wrap, uq);
            const double lp = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]),
                         lq = std::sqrt(uq[0] * uq[0] + uq[1] * uq[1] + uq[2] * uq[2]);
            for (int c = 0; c < 3; ++c) mid[c] = up[c] / lp + uq[c] / lq;
        }
        cross_product(a, mid, n);
        t.nx = n[0];
        t.ny = n[1];
        t.nz = n[2];
    };
    best = sweep_window(r, s.order.data(), m_off, s.key.data(), flipped, cross, with0, with1, pair,
                        t0, t1, plane);
    // The plane holds the axis: tilted a little about a line across it, it
    // splits the rows on the axis as the count has them, and no other row
    // changes side (each moves by less than half its distance from it),
    // the tilt about the point of the axis between the rows either side of
    // the split
    double n[3] = {best.nx, best.ny, best.nz}, room = HUGE_VAL, at[3];
    for (int c = 0; c < 3; ++c)
        at[c] = split.below < 0 ? pi[c] : (col[c][split.below] + col[c][split.beyond]) / 2;
    for (int q = 0; q < m_off; ++q) {
        const int k = s.order[q];
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = col[c][k] - at[c];
        const double across = std::fabs(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]),
                     along_axis = std::fabs(a[0] * d[0] + a[1] * d[1] + a[2] * d[2]);
        if (along_axis > 0) room = std::min(room, across / along_axis);
    }
    if (!(room < HUGE_VAL)) room = 1;
    // (rows the count leaves together stay on the axis, level with each other)
    const bool up = (split.ones_high == (a[w] > 0)) == best.ones_above;
    const double tilt = split.below < 0 ? 0 : (up ? 0.5 : -0.5) * room;
    best.nx = n[0] + tilt * a[0];
    best.ny = n[1] + tilt * a[1];
    best.nz = n[2] + tilt * a[2];
    return best;
}

} // namespace quorvane
