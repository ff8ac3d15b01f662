// The entry routine: merge, sign, standardise, search.
#include "../fp_strict.h"

#include <cmath>

#include "../exports.h"
#include "../search/search.h"
#include "prep.h"

namespace quorvane {

void residual_signs(Mat<const double> xu, int nu, int np, Vec<const double> theta, double eps,
                    Vec<int> isign)
{
    for (int i = 1; i <= nu; ++i) {
        // r = y - theta(1) x(1) - ... - theta(np) x(np) - intercept, in this order
        double r = xu(i, np + 1);
        for (int j = 1; j <= np; ++j) r = r - theta(j) * xu(i, j);
        r = r - theta(np + 1);
        isign(i) = std::fabs(r) <= eps ? 0 : (r > eps ? 1 : -1);
    }
}

} // namespace quorvane

using namespace quorvane;

extern "C" void quorv_(const double* X, const int* N, int* NP, int* NP1, int* NDIR, int* MULT,
                       int* ISIGN, int* ISIGNC, int* JSAMP, const double* THETA, double* WORK,
                       double* PROJ, double* EVEC, double* EVAL, double* XMEAN, double* COV,
                       double* XLOC, double* XSCALE, double* XU, double* DIR, int* NSIN,
                       int* NBEST, int* ISTKLO, int* ISTKHI, double* TVAL, int* IRESP, int* IWT,
                       int* NPOSG, int* NTOTG, int* IDX, int* NCUM0, int* NCUM1)
{
    const double eps = 1e-6;
    const int n = *N;
    // Without NP1 = NP + 1 the response column lies outside XU (or outside the
    // predictors): nothing can be computed, and -1 cannot be mistaken for a count.
    if (*NP < 0 || *NP1 != *NP + 1) {
        *NSIN = 0;
        *NBEST = -1;
        return;
    }
    int nu = count(mat(X, n), mat(XU, n), vec(MULT), n, *NP1, vec(IDX));
    residual_signs(mat<const double>(XU, n), nu, *NP, vec(THETA), eps, vec(ISIGN));
    for (int j = 1; j <= *NP; ++j) {
        XLOC[j - 1] = 0.0;
        XSCALE[j - 1] = 0.0;
    }
    stand(nu, *NP, mat(XU, n), vec(PROJ), eps, vec(XLOC), vec(XSCALE));
    int npcur = *NP;
    for (int i = 1; i <= n; ++i) IDX[i - 1] = 0;
    SearchArrays s{n,    XU,    MULT,  JSAMP, WORK,   ISIGN, ISIGNC, PROJ,
                   EVEC, EVAL,  COV,   XMEAN, XSCALE, DIR,   ISTKLO, ISTKHI,
                   TVAL, IRESP, IWT,   NPOSG, NTOTG,  IDX,   NCUM0,  NCUM1};
    rdepth(s, nu, *NP, *NP1, npcur, *NDIR, eps, *NBEST, *NSIN);
}
