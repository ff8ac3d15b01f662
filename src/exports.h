// The 17 routines of the shared library quorvane, as the host calls them:
// every argument by address, names followed by one underscore. Extents are
// the least number of elements the caller supplies; integers are 32-bit.
// No routine allocates, keeps static state, throws or calls back, except
// rdepth_, which prints one console message through the host's intpr_.
#ifndef QUORVANE_EXPORTS_H
#define QUORVANE_EXPORTS_H

#if defined(__GNUC__)
#define QUORVANE_EXPORT __attribute__((visibility("default")))
#else
#define QUORVANE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Entry: separation count of X (N x NP1, predictors then response) for the fit
// THETA. Outputs NP, NP1, NDIR, MULT, ISIGN, XLOC, XSCALE, XU, DIR, NSIN, NBEST.
QUORVANE_EXPORT void quorv_(const double* X, const int* N, int* NP, int* NP1, int* NDIR,
    int* MULT, int* ISIGN, int* ISIGNC, int* JSAMP, const double* THETA, double* WORK,
    double* PROJ, double* EVEC, double* EVAL, double* XMEAN, double* COV, double* XLOC,
    double* XSCALE, double* XU, double* DIR, int* NSIN, int* NBEST, int* ISTKLO, int* ISTKHI,
    double* TVAL, int* IRESP, int* IWT, int* NPOSG, int* NTOTG, int* IDX, int* NCUM0,
    int* NCUM1);

// Merges the N rows of X (NP1 columns compared) into NU distinct rows of XU
// with multiplicities MULT; IDX holds visit flags.
QUORVANE_EXPORT void count_(const double* X, double* XU, int* MULT, const int* N,
    const int* NP1, int* NU, int* IDX);

// Standardises columns 1..NP of XU (rows 1..NU) by median and MAD, dropping
// the columns that do not vary; PROJ (NU) is work space.
QUORVANE_EXPORT void stand_(const int* N, const int* NU, int* NP, const int* NP1, double* XU,
    double* PROJ, const double* EPS, double* XLOC, double* XSCALE);

// The k-th smallest of values(1..n), reordering values in place.
QUORVANE_EXPORT double findq_(double* values, const int* n, const int* k);

// Search driver with dimension fallback.
QUORVANE_EXPORT void rdepth_(const int* N, const int* NU, const int* NP, int* NP1, int* NPCUR,
    int* NDIR, double* XU, const int* MULT, double* WORK, const int* ISIGN, int* ISIGNC,
    double* PROJ, int* JSAMP, const double* EPS, double* EVEC, double* EVAL, double* COV,
    double* XMEAN, int* NBEST, int* NSIN, const double* XSCALE, double* DIR, int* ISTKLO,
    int* ISTKHI, double* TVAL, int* IRESP, int* IWT, int* NPOSG, int* NTOTG, int* IDX,
    int* NCUM0, int* NCUM1);

// Random-subset direction search in dimension NP.
QUORVANE_EXPORT void dep_(const int* N, const int* NU, const int* NP, const int* NP1,
    const int* NDIR, const double* XU, const int* MULT, int* JSAMP, double* WORK,
    const int* ISIGN, int* ISIGNC, double* PROJ, double* EVEC, double* EVAL, double* COV,
    double* XMEAN, const double* EPS, int* NBEST, int* NSIN, const double* XSCALE, double* DIR,
    int* ISTKLO, int* ISTKHI, double* TVAL, int* IRESP, int* IWT, int* NPOSG, int* NTOTG,
    int* IDX, int* NCUM0, int* NCUM1);

// The 16-bit congruential generator: next state and state / 65536.
QUORVANE_EXPORT void randm_(int* ISEED, double* U);

// Quicksort of PROJ(1..NU), carrying IRESP, IWT and IDX along.
QUORVANE_EXPORT void sortm_(double* PROJ, int* IRESP, int* IWT, int* IDX, const int* N,
    const int* NU, int* ISTKLO, int* ISTKHI);

// The same quicksort with one carried array.
QUORVANE_EXPORT void sort_(double* PROJ, int* IDX, const int* N, const int* NU, int* ISTKLO,
    int* ISTKHI);

// Tie groups of the ordered PROJ(1..NU).
QUORVANE_EXPORT void aggreg_(const double* PROJ, const int* IRESP, const int* IWT, const int* N,
    const int* NU, double* TVAL, int* NPOSG, int* NTOTG, int* NGROUP);

// Smallest weighted wrong-side count over the NGROUP tie groups.
QUORVANE_EXPORT void nsep_(const int* N, const int* NPOSG, const int* NTOTG, const int* NGROUP,
    int* NMIN, int* NCUM0, int* NCUM1);

// Real symmetric eigenproblem: eigenvalues ascending in w, eigenvectors in z.
QUORVANE_EXPORT void eigen_(const int* nm, const int* n, const double* a, double* w, double* z,
    double* fv1, int* ierr);

// Householder tridiagonalisation with accumulated transformations.
QUORVANE_EXPORT void tred2_(const int* nm, const int* n, const double* a, double* d, double* e,
    double* z);

// Implicit QL iteration on a tridiagonal matrix, then an ascending sort.
QUORVANE_EXPORT void tql2_(const int* nm, const int* n, double* d, double* e, double* z,
    int* ierr);

// sqrt(a^2 + b^2) without overflow or destructive underflow.
QUORVANE_EXPORT double pythag_(const double* a, const double* b);

// Rewrites the distinct rows in the coordinates left after a collapse.
QUORVANE_EXPORT void reduce_(const int* N, const int* NU, const int* NP, const int* NPOLD,
    double* XU, double* WORK, double* EVEC, int* JSAMP, int* ISTAT);

// In-place Gauss-Jordan inversion in exchange form with partial pivoting.
QUORVANE_EXPORT void vert_(double* AMAT, const int* LDA, const int* NORD, int* IPIV, int* ISTAT);

#ifdef __cplusplus
}
#endif

#endif
