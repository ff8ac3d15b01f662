// Exact signs of orientations (see signs.h): the rounded value where a
// rigorous bound on its rounding decides, otherwise an exact sum of pieces.
#include "fp_strict.h"

#include "sweep/signs.h"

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
    double piece[200];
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

// Adds a b c times `sign` to e exactly, for a, b, c each an exact sum of
// two pieces: eight products of three doubles, each exact in four pieces.
void add_product(Expansion& e, const double a[2], const double b[2], const double c[2],
                 double sign)
{
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double p, q;
            two_product(sign * a[i], b[j], p, q);
            for (int k = 0; k < 2; ++k) {
                double r, s;
                two_product(p, c[k], r, s);
                e.add(s);
                e.add(r);
                two_product(q, c[k], r, s);
                e.add(s);
                e.add(r);
            }
        }
}

// Where the rounded value of an orientation is trusted: its error is at
// most this times the sum of its products' magnitudes (for rounded
// differences of doubles, without underflow).
const double trusted = (3.0 + 16.0 * 0x1p-53) * 0x1p-53;
const double trusted3 = (7.0 + 56.0 * 0x1p-53) * 0x1p-53;

} // namespace

bool exact_range(double v)
{
    const double m = std::fabs(v);
    return m == 0 || (m >= 0x1p-300 && m <= 0x1p300);
}

bool exact_range3(double v)
{
    const double m = std::fabs(v);
    return m == 0 || (m >= 0x1p-200 && m <= 0x1p200);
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
int orientation3(const double a[3], const double b[3], const double c[3], const double d[3])
{
    const double adx = a[0] - d[0], ady = a[1] - d[1], adz = a[2] - d[2];
    const double bdx = b[0] - d[0], bdy = b[1] - d[1], bdz = b[2] - d[2];
    const double cdx = c[0] - d[0], cdy = c[1] - d[1], cdz = c[2] - d[2];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    const double bound = trusted3 * permanent;
    if (det > bound) return 1;
    if (-det > bound) return -1;
    if (permanent == 0) return 0;   // every product exactly 0 (no underflow)
    double A[3][2], B[3][2], C[3][2];
    for (int k = 0; k < 3; ++k) {
        two_diff(a[k], d[k], A[k][0], A[k][1]);
        two_diff(b[k], d[k], B[k][0], B[k][1]);
        two_diff(c[k], d[k], C[k][0], C[k][1]);
    }
    Expansion e;  // the determinant of the rows A, B, C, along its last column
    add_product(e, A[2], B[0], C[1], 1.0);
    add_product(e, A[2], C[0], B[1], -1.0);
    add_product(e, B[2], C[0], A[1], 1.0);
    add_product(e, B[2], A[0], C[1], -1.0);
    add_product(e, C[2], A[0], B[1], 1.0);
    add_product(e, C[2], B[0], A[1], -1.0);
    return e.sign();
}

} // namespace quorvane
