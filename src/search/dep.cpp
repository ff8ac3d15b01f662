// Random-subset direction search: the normal of the hyperplane through each
// drawn subset of np distinct rows is a direction, and the rows are counted
// along it.
#include "../fp_strict.h"

#include <cmath>

#include "../exports.h"
#include "../linalg/linalg.h"
#include "search.h"

namespace quorvane {

namespace {

// The generator yields at most 65536 different row numbers: larger subsets
// could never be completed.
constexpr int max_subset = 65536;

// np distinct row numbers in drawing order; a repeat is discarded and redrawn.
void draw_subset(int& seed, int nu, int np, Vec<int> jsamp)
{
    jsamp(1) = draw_row(seed, nu);
    for (int j = 1; j < np;) {
        int c = draw_row(seed, nu);
        bool repeat = false;
        for (int m = 1; m <= j; ++m)
            if (jsamp(m) == c) repeat = true;
        if (!repeat) jsamp(++j) = c;
    }
}

void subset_moments(Mat<const double> xu, int np, Vec<const int> jsamp, Vec<double> xmean,
                    Mat<double> cov)
{
    for (int k = 1; k <= np; ++k) {
        double sum = 0.0;
        for (int m = 1; m <= np; ++m) sum = sum + xu(jsamp(m), k);
        xmean(k) = sum / static_cast<double>(np);
    }
    for (int k = 1; k <= np; ++k)
        for (int l = 1; l <= k; ++l) {
            double s = 0.0;
            for (int m = 1; m <= np; ++m)
                s = s + (xu(jsamp(m), k) - xmean(k)) * (xu(jsamp(m), l) - xmean(l));
            if (np != 1) s = s / (np - 1);
            cov(k, l) = s;
            cov(l, k) = s;
        }
}

} // namespace

bool project(Mat<const double> xu, int nu, int np, Vec<const double> v, Vec<double> proj,
             double eps)
{
    for (int i = 1; i <= nu; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= np; ++j) sum = sum + v(j) * xu(i, j);
        proj(i) = sum;
    }
    for (int i = 2; i <= nu; ++i)
        if (!(std::fabs(proj(i) - proj(1)) <= eps)) return false;
    return true;
}

int count_line(const SearchArrays& s, int nu, int* group_of, Cut* cut)
{
    Vec<int> idx = vec(s.idx), iresp = vec(s.iresp), iwt = vec(s.iwt);
    for (int i = 1; i <= nu; ++i) {
        idx(i) = i;
        iresp(i) = (s.isignc[i - 1] + 1) / 2;
        iwt(i) = s.mult[i - 1];
    }
    sortm(vec(s.proj), iresp, iwt, idx, nu, vec(s.istklo), vec(s.istkhi));
    int ngroup = aggreg(vec<const double>(s.proj), vec<const int>(s.iresp),
                        vec<const int>(s.iwt), nu, vec(s.tval), vec(s.nposg), vec(s.ntotg),
                        group_of);
    return nsep(vec<const int>(s.nposg), vec<const int>(s.ntotg), ngroup, vec(s.ncum0),
                vec(s.ncum1), cut);
}

void dep(const SearchArrays& s, int nu, int np, int ndir, double eps, int& nbest, int& nsin,
         SearchObserver* observer)
{
    Vec<const int> mult = vec(s.mult);
    nbest = 0;
    for (int i = 1; i <= nu; ++i) nbest = add32(nbest, mult(i));
    if (ndir <= 0) return;
    // No subset of np distinct rows can be drawn: no direction is evaluated.
    if (np < 1 || nu < np || np > max_subset) return;

    Mat<const double> xu = mat<const double>(s.xu, s.n);
    Mat<double> evec = mat(s.evec, np);
    Vec<double> eval = vec(s.eval);
    int seed = 0;
    for (int t = 1; t <= ndir; ++t) {
        draw_subset(seed, nu, np, vec(s.jsamp));
        subset_moments(xu, np, vec<const int>(s.jsamp), vec(s.xmean), mat(s.cov, np));
        int ierr = eigen(np, np, s.cov, s.eval, s.evec, s.work);

        if (ierr != 0 || eval(1) > eps) {
            nsin = add32(nsin, 1);
            continue;
        }
        if (np >= 2 && eval(2) <= eps) nsin = add32(nsin, 1);
        bool negligible = true;
        for (int j = 1; j <= np; ++j)
            if (!(std::fabs(evec(j, 1)) <= eps)) negligible = false;
        if (negligible) {
            nsin = add32(nsin, 1);
            continue;
        }

        for (int i = 1; i <= nu; ++i) s.isignc[i - 1] = s.isign[i - 1];
        if (project(xu, nu, np, evec.col(1), vec(s.proj), eps)) {
            nsin = -1;
            return;
        }
        int nmin = count_line(s, nu);
        if (nmin < nbest) {
            for (int j = 1; j <= np; ++j) s.dir[j - 1] = evec(j, 1) / s.xscale[j - 1];
            nbest = nmin;
            if (observer) observer->improved(s.evec, np, nmin);
            if (nmin == 0) return;
        }
    }
}

} // namespace quorvane

using namespace quorvane;

extern "C" void dep_(const int* N, const int* NU, const int* NP, const int*, const int* NDIR,
                     const double* XU, const int* MULT, int* JSAMP, double* WORK,
                     const int* ISIGN, int* ISIGNC, double* PROJ, double* EVEC, double* EVAL,
                     double* COV, double* XMEAN, const double* EPS, int* NBEST, int* NSIN,
                     const double* XSCALE, double* DIR, int* ISTKLO, int* ISTKHI, double* TVAL,
                     int* IRESP, int* IWT, int* NPOSG, int* NTOTG, int* IDX, int* NCUM0,
                     int* NCUM1)
{
    // dep reads XU, MULT, ISIGN and XSCALE and never writes them
    SearchArrays s{*N,     const_cast<double*>(XU), const_cast<int*>(MULT), JSAMP, WORK,
                   const_cast<int*>(ISIGN), ISIGNC, PROJ, EVEC, EVAL, COV, XMEAN,
                   const_cast<double*>(XSCALE), DIR, ISTKLO, ISTKHI, TVAL, IRESP, IWT,
                   NPOSG, NTOTG, IDX, NCUM0, NCUM1};
    dep(s, *NU, *NP, *NDIR, *EPS, *NBEST, *NSIN);
}
