// In-place inversion by Gauss-Jordan elimination in exchange form with
// partial pivoting, and the dimension reduction that uses it.
#include "../fp_strict.h"

#include <cmath>
#include <utility>

#include "../exports.h"
#include "linalg.h"

namespace quorvane {

namespace {

// Row among k..nord with the largest |a(p, k)|; a later row wins only when
// strictly larger, so ties keep the smallest index.
int pivot_row(Mat<double> a, int nord, int k)
{
    int p = k;
    for (int i = k + 1; i <= nord; ++i)
        if (std::fabs(a(i, k)) > std::fabs(a(p, k))) p = i;
    return p;
}

// Column j after step k: exchange rows p and k, then add multiples of the
// scaled pivot column.
void eliminate_column(Mat<double> a, int nord, int k, int p, int j, double r)
{
    std::swap(a(p, j), a(k, j));
    double f = a(k, j);
    if (f == 0.0) return;
    for (int i = 1; i <= k - 1; ++i) a(i, j) = a(i, k) * f + a(i, j);
    a(k, j) = r * f;
    for (int i = k + 1; i <= nord; ++i) a(i, j) = a(i, k) * f + a(i, j);
}

} // namespace

bool vert(Mat<double> a, int nord, Vec<int> ipiv)
{
    if (nord < 1) return true;
    if (nord == 1) {
        if (a(1, 1) == 0.0) return false;
        a(1, 1) = 1.0 / a(1, 1);
        return true;
    }
    for (int k = 1; k <= nord; ++k) {
        int p = k;
        if (k < nord) {
            p = pivot_row(a, nord, k);
            ipiv(k) = p;
        }
        double piv = a(p, k);
        a(p, k) = a(k, k);
        if (piv == 0.0) return false;
        double r = 1.0 / piv;
        a(k, k) = -1.0;
        for (int i = 1; i <= nord; ++i) a(i, k) = -(a(i, k) * r);
        for (int j = k + 1; j <= nord; ++j) eliminate_column(a, nord, k, p, j, r);
        for (int j = 1; j <= k - 1; ++j) eliminate_column(a, nord, k, p, j, r);
    }
    for (int m = nord - 1; m >= 1; --m) {
        int q = ipiv(m);
        if (q == m) continue;
        for (int i = 1; i <= nord; ++i) std::swap(a(i, m), a(i, q));
    }
    return true;
}

void reduce(int nu, int np, int npold, Mat<double> xu, Vec<double> work, Vec<double> evec,
            Vec<int> jsamp, int& istat)
{
    // The inverse is read with leading dimension npold: only npold = np + 1
    // keeps both inside the caller's npold x npold matrix.
    if (npold != np + 1 || np < 0) return;
    if (!vert(square(evec, npold), npold, jsamp)) istat = -1;
    if (istat < 0) return;  // a failure now or a status passed in negative
    Mat<const double> b = square<const double>(evec, npold);
    for (int i = 1; i <= nu; ++i) {
        for (int k = 1; k <= np; ++k) {
            work(k) = b(k + 1, 1) * xu(i, 1);
            for (int m = 2; m <= npold; ++m) work(k) = work(k) + xu(i, m) * b(k + 1, m);
        }
        for (int k = 1; k <= np; ++k) xu(i, k) = work(k);
    }
}

} // namespace quorvane

using namespace quorvane;

extern "C" {

void vert_(QUORVANE_PARAMETERS(vert))
{
    const index_t m = extent(*NORD);
    if (!vert(mat(AMAT, *LDA, m, m), *NORD, vec(IPIV, extent(index_t{*NORD} - 1)))) *ISTAT = -1;
}

void reduce_(QUORVANE_PARAMETERS(reduce))
{
    const index_t n = extent(*N), npold = extent(*NPOLD);
    reduce(*NU, *NP, *NPOLD, mat(XU, n, n, npold), vec(WORK, extent(*NP)),
           vec(EVEC, npold * npold), vec(JSAMP, extent(index_t{*NPOLD} - 1)), *ISTAT);
}

} // extern "C"
