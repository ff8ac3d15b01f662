// Merging of duplicate observations into distinct rows with multiplicities.
// Every candidate is compared with the reference row itself, never with a row
// it absorbed, so the test does not chain.
#include "../fp_strict.h"

#include <cmath>

#include "../exports.h"
#include "prep.h"

namespace quorvane {

namespace {

// Rows differ when one column differs by 1e-6 or more; a NaN never differs.
bool rows_differ(Mat<const double> x, int i, int k, int np1)
{
    for (int c = 1; c <= np1; ++c)
        if (std::fabs(x(i, c) - x(k, c)) >= 1e-6) return true;
    return false;
}

} // namespace

int count(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1, Vec<int> idx,
          int* owner)
{
    for (int i = 1; i <= n; ++i) {
        idx(i) = 0;
        mult(i) = 1;
        if (owner) owner[i - 1] = i;
    }
    for (int i = 1; i <= n - 1; ++i) {
        if (idx(i) != 0) continue;
        idx(i) = 1;
        for (int k = i + 1; k <= n; ++k) {
            if (mult(k) <= 0 || rows_differ(x, i, k, np1)) continue;
            mult(i) = mult(i) + 1;
            idx(k) = 1;
            mult(k) = 0;
            if (owner) owner[k - 1] = i;
        }
    }
    if (n >= 1 && mult(n) == 1) idx(n) = 1;

    int nu = 0;
    for (int k = 1; k <= n; ++k) {
        if (mult(k) <= 0) continue;
        ++nu;
        for (int c = 1; c <= np1; ++c) xu(nu, c) = x(k, c);
        mult(nu) = mult(k);
        if (owner) owner[k - 1] = -nu;  // reference rows: their distinct row, negated
    }
    // Absorbed rows still point at their earlier reference row; resolve them
    // from the end, before the reference rows' entries turn positive.
    if (owner)
        for (int k = n; k >= 1; --k) {
            int o = owner[k - 1];
            owner[k - 1] = o < 0 ? -o : -owner[o - 1];
        }
    return nu;
}

} // namespace quorvane

using namespace quorvane;

extern "C" void count_(const double* X, double* XU, int* MULT, const int* N, const int* NP1,
                       int* NU, int* IDX)
{
    *NU = count(mat(X, *N), mat(XU, *N), vec(MULT), *N, *NP1, vec(IDX));
}
