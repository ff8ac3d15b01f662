// A line turned about each row of the plane (see plane.h), with the exact
// signs of the turn.
#include "fp_strict.h"

#include "sweep/plane.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Error-free transformations: a + b = s + e, a - b = s + e, a * b = p + e
// exactly (round to nearest, no contraction, no underflow).
inline void two_sum(double a, double b, double& s, double& e)
{
    s = a + b;
    const double bv = s - a, av = s - bv;
    e = (a - av) + (b - bv);
}

inline void two_diff(double a, double b, double& s, double& e)
{
    s = a - b;
    const double bv = a - s, av = s + bv;
    e = (a - av) + (bv - b);
}

inline void split(double a, double& hi, double& lo)
{
    const double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

inline void two_product(double a, double b, double& p, double& e)
{
    p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    e = al * bl - (((p - ah * bh) - al * bh) - ah * bl);
}

// An exact sum of doubles held as pieces that do not overlap, smallest
// first; its sign is the sign of the largest piece.
struct Expansion {
    double piece[24];
    int n = 0;
    void add(double b)
    {
        double q = b;
        int k = 0;
        for (int i = 0; i < n; ++i) {
            double s, h;
            two_sum(q, piece[i], s, h);
            if (h != 0) piece[k++] = h;
            q = s;
        }
        if (q != 0) piece[k++] = q;
        n = k;
    }
    int sign() const { return n == 0 ? 0 : (piece[n - 1] > 0 ? 1 : -1); }
};

// Adds (a + a') (b + b') times `sign` to e, exactly.
void add_product(Expansion& e, const double a[2], const double b[2], double sign)
{
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double p, q;
            two_product(sign * a[i], b[j], p, q);
            e.add(q);
            e.add(p);
        }
}

// Where the rounded value of the orientation is trusted: its error is at
// most this times the sum of the products' magnitudes (for rounded
// differences of doubles, without underflow).
const double trusted = (3.0 + 16.0 * 0x1p-53) * 0x1p-53;

} // namespace

bool exact_range(double v)
{
    const double m = std::fabs(v);
    return m == 0 || (m >= 0x1p-300 && m <= 0x1p300);
}

int orientation(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double left = (ax - cx) * (by - cy), right = (ay - cy) * (bx - cx);
    const double det = left - right;
    const double bound = trusted * (std::fabs(left) + std::fabs(right));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    if (left == 0 && right == 0) return 0;   // each product exactly 0 (no underflow)
    double acx[2], bcy[2], acy[2], bcx[2];
    two_diff(ax, cx, acx[0], acx[1]);
    two_diff(by, cy, bcy[0], bcy[1]);
    two_diff(ay, cy, acy[0], acy[1]);
    two_diff(bx, cx, bcx[0], bcx[1]);
    Expansion e;
    add_product(e, acx, bcy, 1.0);
    add_product(e, acy, bcx, -1.0);
    return e.sign();
}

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
        // (angles 0 <= a < pi); a cheap key of its angle orders them first
        const bool flip = !(dy > 0 || (dy == 0 && dx > 0));
        const double cx = flip ? -dx : dx, cy = flip ? -dy : dy;
        s.flipped[j] = flip;
        s.key[j] = 1.0 - cx / (std::fabs(cx) + std::fabs(cy));
        s.order[m++] = j;
    }
    Turned best;
    const int pair = std::min(with0, with1);
    if (m == 0) {
        best.count = pair;
        return best;
    }
    int* order = s.order.data();
    const double* key = s.key.data();
    const char* flipped = s.flipped.data();
    std::sort(order, order + m, [key](int a, int b) {
        return key[a] < key[b] || (key[a] == key[b] && a < b);
    });
    // the sign of the cross product of the turned directions of rows a and b
    auto cross = [&](int a, int b) {
        const int o = orientation(r.x[a], r.y[a], r.x[b], r.y[b], xi, yi);
        return flipped[a] == flipped[b] ? o : -o;
    };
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
        // the normal of a line inside the arc: a quarter turn from the
        // middle of its two ends (half a turn apart when every row lies on
        // one line through row i)
        const int a = order[start];
        const double ux = (flipped[a] ? -1 : 1) * (r.x[a] - xi), uy = (flipped[a] ? -1 : 1) * (r.y[a] - yi);
        double wx = -uy, wy = ux;
        if (next >= 0) {
            const int b = order[next];
            const double sign = next == 0 ? -1 : 1;   // the arc past the last angle ends at -first
            const double vx = sign * (flipped[b] ? -1 : 1) * (r.x[b] - xi),
                         vy = sign * (flipped[b] ? -1 : 1) * (r.y[b] - yi);
            const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
            wx = ux / lu + vx / lv;
            wy = uy / lu + vy / lv;
        }
        best.nx = -wy;
        best.ny = wx;
    };
    // the angles, equal ones together; past each, the rows at it leave the
    // window and those opposite it enter
    int start = 0;
    bool one_line = true;
    while (start < m) {
        int end = start + 1;
        while (end < m && cross(order[start], order[end]) == 0) ++end;
        if (start > 0)
            for (int k = start; k < end; ++k) move(order[k], flipped[order[k]] ? 1 : -1);
        if (end < m) one_line = false;
        arc(start, end < m ? end : (one_line ? -1 : 0));
        start = end;
    }
    return best;
}

} // namespace quorvane
