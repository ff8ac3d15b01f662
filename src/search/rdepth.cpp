// Search driver: runs the direction search in the working dimension, and
// after a collapse rewrites the rows in one dimension fewer and searches again.
#include "../fp_strict.h"

#include "../exports.h"
#include "../linalg/linalg.h"
#include "search.h"

// R's console routine for a label and an integer vector; R's headers do not
// declare it.
extern "C" void intpr_(const char* label, int* nchar, int* data, int* ndata);

namespace quorvane {

namespace {

void announce_single_direction(int& ndir)
{
    const char label[] = "--> Because NP=1, NDIR is set to 1";
    // The length leaves out the terminating NUL, since the routine is given an explicit count: 34
    // characters here.
    int nchar = sizeof label - 1, ndata = 1;
    intpr_(label, &nchar, &ndir, &ndata);
}

} // namespace

void rdepth(Mat<double> xu, Vec<const int> mult, Vec<const int> isign, Vec<const double> xscale,
            Vec<double> dir, const SearchWork& w, int nu, int np, int& np1, int& npcur,
            int& ndir, double eps, int& nbest, int& nsin, const Pass& pass,
            SearchObserver* observer)
{
    nsin = 0;
    for (int j = 1; j <= np; ++j) dir(j) = 0.0;
    if (nu < 2) {
        nbest = 0;
        if (nu == 1 && isign(1) == 0) nbest = mult(1);
        return;
    }
    for (;;) {
        if (npcur == 1) {
            ndir = 1;
            if (pass.announce) announce_single_direction(ndir);
        }
        np1 = add32(npcur, 1);
        if (observer) observer->pass_started(npcur);
        const SearchRows rows{xu.leading(xu.rows, extent(npcur)), mult, isign, xscale, dir};
        dep(rows, w, nu, npcur, ndir, eps, nbest, nsin, pass, observer);
        if (nsin != -1) return;

        nsin = 0;
        int npold = npcur;
        npcur = npcur - 1;
        int istat = 0;
        if (pass.writable_rows) xu = pass.writable_rows(pass.rows_owner);
        reduce(nu, npcur, npold, xu, w.work, w.evec, w.jsamp, istat);
        if (istat < 0) return;
    }
}

} // namespace quorvane

using namespace quorvane;

extern "C" void rdepth_(QUORVANE_PARAMETERS(rdepth))
{
    const index_t n = extent(*N), k = extent(*NP);
    SearchWork w = work_from_arguments(n, *NP, JSAMP, WORK, ISIGNC, PROJ, EVEC, EVAL, COV, XMEAN,
                                       ISTKLO, ISTKHI, TVAL, IRESP, IWT, NPOSG, NTOTG, IDX,
                                       NCUM0, NCUM1);
    rdepth(mat(XU, n, n, extent(*NPCUR)), vec(MULT, n), vec(ISIGN, n), vec(XSCALE, k),
           vec(DIR, k), w, *NU, *NP, *NP1, *NPCUR, *NDIR, *EPS, *NBEST, *NSIN, Pass{});
}
