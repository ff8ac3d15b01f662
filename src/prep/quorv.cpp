// The entry routine: merge, sign, standardise, search.
#include "../fp_strict.h"

#include <cmath>

#include "../exports.h"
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

int separation(const double* x, int n, int& np, int& np1, int& ndir, const double* theta,
               const SearchArrays& s, double* xloc, int& nsin, int& nbest, const Pass& pass,
               int* owner, int* kept, SearchObserver* observer)
{
    const double eps = 1e-6;
    // Without NP1 = NP + 1 the response column lies outside XU (or among the
    // predictors): nothing can be computed, and -1 cannot be mistaken for a count.
    if (np < 0 || np1 != np + 1) {
        nsin = 0;
        nbest = -1;
        return 0;
    }
    // the sort stack is free until the search: it holds the merge's positions
    Mat<const double> rows = mat(x, n);
    int nu = pass.literal
                 ? count_literal(rows, mat(s.xu, n), vec(s.mult), n, np1, vec(s.idx), owner)
                 : count(rows, mat(s.xu, n), vec(s.mult), n, np1, vec(s.idx), owner, s.istklo);
    residual_signs(mat<const double>(s.xu, n), nu, np, vec(theta), eps, vec(s.isign));
    for (int j = 1; j <= np; ++j) {
        xloc[j - 1] = 0.0;
        s.xscale[j - 1] = 0.0;
    }
    stand(nu, np, mat(s.xu, n), vec(s.proj), eps, vec(xloc), vec(s.xscale), kept);
    int npcur = np;
    for (int i = 1; i <= n; ++i) s.idx[i - 1] = 0;
    rdepth(s, nu, np, np1, npcur, ndir, eps, nbest, nsin, pass, observer);
    return nu;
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
    SearchArrays s{*N,    XU,    MULT,  JSAMP, WORK,   ISIGN, ISIGNC, PROJ,
                   EVEC, EVAL,  COV,   XMEAN, XSCALE, DIR,   ISTKLO, ISTKHI,
                   TVAL, IRESP, IWT,   NPOSG, NTOTG,  IDX,   NCUM0,  NCUM1};
    separation(X, *N, *NP, *NP1, *NDIR, THETA, s, XLOC, *NSIN, *NBEST, fast_pass());
}
