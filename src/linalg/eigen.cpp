// Symmetric eigen-decomposition: Householder tridiagonalisation with
// accumulated transformations, then the QL method with implicit shifts, and
// an ascending sort of the eigenvalues with their vectors. These are the
// classic EISPACK procedures TRED2, TQL2 and PYTHAG (Wilkinson and Reinsch,
// Handbook for Automatic Computation II), written step for step with their
// published variable names; every operation keeps its published order.
#include "../fp_strict.h"

#include <cmath>

#include "../exports.h"
#include "linalg.h"

namespace quorvane {

// Finds all eigenvalues and orthonormal eigenvectors of a real symmetric matrix held in 1-based
// column views. The reduction leaves the diagonal in d, the subdiagonal in e(2..n) and the product
// of its reflections in z. The iteration must run next on those same three arrays, since it
// rotates the columns of z into eigenvectors while e decays to nothing. The hypotenuse helper
// serves its shifts and rotations, and the extern C functions at the end wrap pointers into views.
double pythag(double a, double b)
{
    double x = std::fabs(a), y = std::fabs(b);
    // A NaN or infinite argument would keep the ratio below a NaN for ever.
    if (std::isnan(x) || std::isnan(y)) return a + b;
    double p = x > y ? x : y;
    if (std::isinf(p)) return p;
    if (p == 0.0) return 0.0;
    // The ratio is at most 1, so its square cannot overflow where a * a could.
    double q = (x > y ? y : x) / p;
    double r = q * q;
    for (;;) {
        double t = r + 4.0;
        if (t == 4.0) break;
        double s = r / t;
        double u = (s + s) + 1.0;
        // Each pass keeps p * p * (1 + r) constant while r collapses towards 0, so p tends to the
        // hypotenuse. For 3 and 4, p goes 4, 4.9863, then 5 to about five digits.
        p = p * u;
        double v = s / u;
        r = r * (v * v);
    }
    return p;
}

void tred2(int n, Mat<const double> a, Vec<double> d, Vec<double> e, Mat<double> z)
{
    if (n < 1) return;
    for (int i = 1; i <= n; ++i) {
        // Each element is read before its place in z is written, which lets a and z share storage.
        for (int j = i; j <= n; ++j) z(j, i) = a(j, i);
        d(i) = a(n, i);
    }
    if (n > 1) {
        for (int i = n; i >= 2; --i) {
            int l = i - 1;
            double h = 0.0, scale = 0.0;
            if (l >= 2)
                for (int k = 1; k <= l; ++k) scale = scale + std::fabs(d(k));
            // With nothing to eliminate no reflection is built; h stays 0, and the accumulation
            // below skips this i.
            if (l < 2 || scale == 0.0) {
                e(i) = d(l);
                for (int j = 1; j <= l; ++j) {
                    d(j) = z(l, j);
                    z(i, j) = 0.0;
                    z(j, i) = 0.0;
                }
            } else {
                for (int k = 1; k <= l; ++k) {
                    d(k) = d(k) / scale;
                    h = h + d(k) * d(k);
                }
                double f = d(l);
                // g takes the sign opposite to f so that f - g adds magnitudes and cannot cancel.
                // A row (3, 4) has scale 7, giving g = -5/7, e(i) = -5 and h = 45/49, half the
                // squared length of u = (3/7, 9/7).
                double g = -std::copysign(std::sqrt(h), f);
                e(i) = scale * g;
                h = h - f * g;
                d(l) = f - g;
                // A u, stored in e
                for (int j = 1; j <= l; ++j) e(j) = 0.0;
                for (int j = 1; j <= l; ++j) {
                    f = d(j);
                    // Column i above the diagonal keeps u for the accumulation, because d is about
                    // to be reused.
                    z(j, i) = f;
                    g = e(j) + z(j, j) * f;
                    // Only the lower triangle is current, so each off-diagonal element serves
                    // twice: for row j through g and for row k through e(k).
                    for (int k = j + 1; k <= l; ++k) {
                        g = g + z(k, j) * d(k);
                        e(k) = e(k) + z(k, j) * f;
                    }
                    e(j) = g;
                }
                // p and q
                f = 0.0;
                for (int j = 1; j <= l; ++j) {
                    e(j) = e(j) / h;
                    f = f + e(j) * d(j);
                }
                double hh = f / (h + h);
                for (int j = 1; j <= l; ++j) e(j) = e(j) - hh * d(j);
                // reduced matrix
                for (int j = 1; j <= l; ++j) {
                    f = d(j);
                    g = e(j);
                    for (int k = j; k <= l; ++k) z(k, j) = (z(k, j) - f * e(k)) - g * d(k);
                    // Column j is finished, so d(j) can take the next row to reduce; the later
                    // columns need only d(j + 1..l).
                    d(j) = z(l, j);
                    z(i, j) = 0.0;
                }
            }
            // Until the accumulation has used it, d(i) holds h and not a diagonal element.
            d(i) = h;
        }
        // accumulation of the transformations
        for (int i = 2; i <= n; ++i) {
            int l = i - 1;
            // The diagonal element is parked in row n, which the accumulation never touches,
            // before the unit diagonal overwrites it.
            z(n, l) = z(l, l);
            z(l, l) = 1.0;
            double h = d(i);
            if (h != 0.0) {
                for (int k = 1; k <= l; ++k) d(k) = z(k, i) / h;
                for (int j = 1; j <= l; ++j) {
                    double g = 0.0;
                    for (int k = 1; k <= l; ++k) g = g + z(k, i) * z(k, j);
                    for (int k = 1; k <= l; ++k) z(k, j) = z(k, j) - g * d(k);
                }
            }
            for (int k = 1; k <= l; ++k) z(k, i) = 0.0;
        }
    }
    for (int i = 1; i <= n; ++i) {
        d(i) = z(n, i);
        z(n, i) = 0.0;
    }
    z(n, n) = 1.0;
    e(1) = 0.0;
}

int tql2(int n, Vec<double> d, Vec<double> e, Mat<double> z)
{
    if (n <= 1) return 0;
    // Moves e down one place so that e(l) couples rows l and l + 1.
    for (int i = 2; i <= n; ++i) e(i - 1) = e(i);
    e(n) = 0.0;
    double f = 0.0, tst1 = 0.0;
    for (int l = 1; l <= n; ++l) {
        int j = 0;
        double h = std::fabs(d(l)) + std::fabs(e(l));
        if (h > tst1) tst1 = h;
        // e(n) = 0 ends this search unless a NaN has reached e(n); m stays <= n.
        int m = l;
        while (m < n && tst1 + std::fabs(e(m)) != tst1) ++m;
        if (m != l) {
            do {
                // Gives up after 30 sweeps for one eigenvalue: values before l are final but
                // unsorted, and d(l..n) still lack the shift f.
                if (j == 30) return l;
                ++j;
                // form the shift
                double g = d(l);
                double p = (d(l + 1) - g) / (e(l) + e(l));
                double r = pythag(p, 1.0);
                double sigma = p + std::copysign(r, p);
                d(l) = e(l) / sigma;
                d(l + 1) = e(l) * sigma;
                double dl1 = d(l + 1);
                // h is the eigenvalue of the leading 2 x 2 block nearer to g. With both diagonals
                // 2 and e(l) = 1, sigma is 1, d(l) becomes 1 and h = 1, from the pair 1 and 3.
                h = g - d(l);
                for (int i = l + 2; i <= n; ++i) d(i) = d(i) - h;
                f = f + h;
                // QL transformation
                p = d(m);
                double c = 1.0, c2 = 1.0, c3 = 1.0, s = 0.0, s2 = 0.0;
                // Saved with dl1 because the sweep overwrites e(l + 1) and d(l + 1) before the
                // closing formula needs their old values.
                double el1 = e(l + 1);
                for (int i = m - 1; i >= l; --i) {
                    c3 = c2;
                    c2 = c;
                    s2 = s;
                    g = c * e(i);
                    h = c * p;
                    r = pythag(p, e(i));
                    e(i + 1) = s * r;
                    s = e(i) / r;
                    c = p / r;
                    p = c * d(i) - s * g;
                    d(i + 1) = h + s * (c * g + s * d(i));
                    for (int k = 1; k <= n; ++k) {
                        // Applying the same rotation to columns i and i + 1 keeps each vector
                        // paired with its eigenvalue.
                        h = z(k, i + 1);
                        z(k, i + 1) = s * z(k, i) + c * h;
                        z(k, i) = c * z(k, i) - s * h;
                    }
                }
                p = -(s * s2 * c3 * el1 * e(l) / dl1);
                e(l) = s * p;
                d(l) = c * p;
            } while (tst1 + std::fabs(e(l)) > tst1);
        }
        // Restores the sum of all shifts subtracted so far.
        d(l) = d(l) + f;
    }
    // ascending order; the first of equal minima is taken
    for (int i = 1; i <= n - 1; ++i) {
        int k = i;
        double p = d(i);
        for (int jj = i + 1; jj <= n; ++jj)
            if (d(jj) < p) {
                k = jj;
                p = d(jj);
            }
        if (k != i) {
            d(k) = d(i);
            d(i) = p;
            for (int jj = 1; jj <= n; ++jj) {
                double t = z(jj, i);
                z(jj, i) = z(jj, k);
                z(jj, k) = t;
            }
        }
    }
    return 0;
}

int eigen(int nm, int n, Mat<const double> a, Vec<double> w, Mat<double> z, Vec<double> fv1)
{
    // For positive n this code exceeds n, so it cannot be mistaken for the index of an unconverged
    // eigenvalue.
    if (n > nm) return mul32(10, n);
    if (n < 1) return 0;
    tred2(n, a, w, fv1, z);
    return tql2(n, w, fv1, z);
}

} // namespace quorvane

using namespace quorvane;

extern "C" {

void eigen_(QUORVANE_PARAMETERS(eigen))
{
    const index_t m = extent(*n);
    *ierr = eigen(*nm, *n, mat(a, *nm, m, m), vec(w, m), mat(z, *nm, m, m), vec(fv1, m));
}

void tred2_(QUORVANE_PARAMETERS(tred2))
{
    const index_t m = extent(*n);
    // No status is returned, since the reduction takes a fixed number of steps.
    tred2(*n, mat(a, *nm, m, m), vec(d, m), vec(e, m), mat(z, *nm, m, m));
}

void tql2_(QUORVANE_PARAMETERS(tql2))
{
    const index_t m = extent(*n);
    *ierr = tql2(*n, vec(d, m), vec(e, m), mat(z, *nm, m, m));
}

double pythag_(QUORVANE_PARAMETERS(pythag)) { return pythag(*a, *b); }

} // extern "C"
