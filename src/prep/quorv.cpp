// The entry routine: merge, sign, standardise, search.
#include "../fp_strict.h"

#include <algorithm>
#include <cmath>

#include "../exports.h"
#include "prep.h"

namespace quorvane {

void residual_signs(Mat<const double> xu, int nu, int np, Vec<const double> theta, double eps,
                    Vec<int> isign, Lanes* lanes)
{
    // r = y - theta(1) x(1) - ... - theta(np) x(np) - intercept, in this
    // order for each row, a block of rows at a time column by column (the
    // columns read in order, not across), blocks on the lanes' threads
    constexpr int block = 512;
    const int nblocks = (nu + block - 1) / block;
    auto signs = [&](int b, int) {
        const int lo = b * block + 1, hi = std::min(nu, lo + block - 1);
        double r[block];
        for (int i = lo; i <= hi; ++i) r[i - lo] = xu(i, np + 1);
        for (int j = 1; j <= np; ++j) {
            const double t = theta(j);
            const double* x = xu.col(j).first(nu);
            for (int i = lo; i <= hi; ++i) r[i - lo] = r[i - lo] - t * x[i - 1];
        }
        for (int i = lo; i <= hi; ++i) {
            const double ri = r[i - lo] - theta(np + 1);
            isign(i) = std::fabs(ri) <= eps ? 0 : (ri > eps ? 1 : -1);
        }
    };
    if (lanes && lanes->threads() > 1) lanes->for_chunks(nblocks, signs);
    else for (int b = 0; b < nblocks; ++b) signs(b, 0);
}

int prepare(const Request& q, const SearchWork& w, int n, int& np, int np1, const Pass& pass,
            Vec<int> owner, Vec<int> kept, const int* weights)
{
    // the sort stack is free until the search: it holds the merge's positions
    int nu = pass.literal ? count_literal(q.x, q.xu, q.mult, n, np1, w.idx, owner)
                          : count(q.x, q.xu, q.mult, n, np1, w.idx, owner, w.istklo.first(n),
                                  pass.poll, pass.merge_space);
    if (pass.poll && pass.poll()) throw Stopped{};
    if (weights && owner.base) {
        for (int d = 1; d <= nu; ++d) q.mult(d) = 0;
        for (int i = 1; i <= n; ++i) q.mult(owner(i)) += weights[i - 1];
    }
    residual_signs(q.xu, nu, np, q.theta, search_eps, q.isign, pass.lanes);
    for (int j = 1; j <= np; ++j) {
        q.xloc(j) = 0.0;
        q.xscale(j) = 0.0;
    }
    stand(nu, np, q.xu, w.proj, search_eps, q.xloc, q.xscale, kept, pass.lanes, pass.poll,
          pass.merge_space);
    return nu;
}

void search_rows(const Request& q, const SearchWork& w, int n, int nu, int np, int& np1,
                 int& ndir, int& nsin, int& nbest, const Pass& pass, SearchObserver* observer)
{
    int npcur = np;
    // The merge used idx as well, so all n entries are cleared, not just nu.
    for (int i = 1; i <= n; ++i) w.idx(i) = 0;
    rdepth(q.xu, q.mult, q.isign, q.xscale, q.dir, w, nu, np, np1, npcur, ndir, search_eps,
           nbest, nsin, pass, observer);
}

int separation(const Request& q, const SearchWork& w, int n, int& np, int& np1, int& ndir,
               int& nsin, int& nbest, const Pass& pass, Vec<int> owner, Vec<int> kept,
               SearchObserver* observer, const int* weights)
{
    // Without NP1 = NP + 1 the response column lies outside XU (or among the
    // predictors): nothing can be computed, and -1 cannot be mistaken for a count.
    if (np < 0 || np1 != np + 1) {
        nsin = 0;
        nbest = -1;
        return 0;
    }
    int nu = prepare(q, w, n, np, np1, pass, owner, kept, weights);
    search_rows(q, w, n, nu, np, np1, ndir, nsin, nbest, pass, observer);
    return nu;
}

} // namespace quorvane

using namespace quorvane;

extern "C" void quorv_(QUORVANE_PARAMETERS(quorv))
{
    const index_t n = extent(*N), k = extent(*NP), cols = extent(*NP1);
    const Request q{mat(X, n, n, cols), vec(THETA, k + 1), mat(XU, n, n, cols), vec(MULT, n),
                    vec(ISIGN, n), vec(XLOC, k), vec(XSCALE, k), vec(DIR, k)};
    SearchWork w = work_from_arguments(n, *NP, JSAMP, WORK, ISIGNC, PROJ, EVEC, EVAL, COV, XMEAN,
                                       ISTKLO, ISTKHI, TVAL, IRESP, IWT, NPOSG, NTOTG, IDX,
                                       NCUM0, NCUM1);
    separation(q, w, *N, *NP, *NP1, *NDIR, *NSIN, *NBEST, fast_pass());
}
