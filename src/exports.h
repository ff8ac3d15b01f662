// The 17 routines of the shared library quorvane, as the host calls them:
// every argument by address, names followed by one underscore, integers
// 32-bit, reals IEEE doubles. Matrices are stored column by column; "n x m,
// ld L" means element (i, j) at position (j - 1) L + i. An extent is the
// least number of elements the caller supplies; a routine reads and writes
// only within it (a shorter array is the caller's error: the host cannot
// say how long an array is). "in" arguments are never written; "work"
// arguments hold nothing of meaning on return unless stated. No routine
// allocates, keeps static state, throws or calls back, except rdepth_ (and
// quorv_ through it), which prints one console message through the host's
// intpr_.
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

// quorv_: how many observations must go before a hyperplane in the space of
// the predictors separates the two classes (residual from THETA above 1e-6,
// or not). Merges duplicates (count_), takes the residual signs, standardises
// (stand_) and searches (rdepth_). NP and NP1 in the extents are the values
// passed in; k = max(NP, 1).
//   X       in      N x NP1, ld N   predictors in columns 1..NP, response in NP + 1
//   N       in      1               observations, at least 1
//   NP      in-out  1               predictor columns; on return those retained
//   NP1     in-out  1               must be NP + 1 (else nothing is computed and
//                                   NBEST = -1, NSIN = 0); on return NPCUR + 1 of the
//                                   last search pass when two or more distinct rows
//   NDIR    in-out  1               subsets per pass; 1 on return after a pass in dimension 1
//   MULT    out     N               multiplicities of distinct rows 1..NU; rest leftovers
//   ISIGN   out     N               residual sign (-1, 0, +1) of distinct rows 1..NU
//   ISIGNC  work    N               copy of the signs for each direction
//   JSAMP   work    k               the current subset; pivots of a reduction
//   THETA   in      NP + 1          slopes of columns 1..NP, then the intercept
//   WORK    work    k
//   PROJ    work    N               projections of the last subset counted
//   EVEC    work    k x k           eigenvectors of the last subset, ld the working dimension
//   EVAL    work    k
//   XMEAN   work    k
//   COV     work    k x k
//   XLOC    out     k               median of each retained column; 0 in entries after them
//   XSCALE  out     k               scale of each retained column; 0 in entries after them
//   XU      out     N x NP1, ld N   distinct rows 1..NU, retained columns standardised and
//                                   packed left (reduced further after a collapse); the
//                                   response stays in column NP + 1; rows after NU untouched
//   DIR     out     k               0 in 1..NP (returned), then the last pass's best
//                                   direction in 1..NPCUR, divided by the column scales
//   NSIN    out     1               degenerate subsets of the last pass
//   NBEST   out     1               the count (with one distinct row: N when its sign is 0,
//                                   else 0)
//   ISTKLO, ISTKHI, TVAL, IRESP, IWT, NPOSG, NTOTG, IDX, NCUM0, NCUM1
//           work    N each          as for dep_
QUORVANE_EXPORT void quorv_(const double* X, const int* N, int* NP, int* NP1, int* NDIR,
    int* MULT, int* ISIGN, int* ISIGNC, int* JSAMP, const double* THETA, double* WORK,
    double* PROJ, double* EVEC, double* EVAL, double* XMEAN, double* COV, double* XLOC,
    double* XSCALE, double* XU, double* DIR, int* NSIN, int* NBEST, int* ISTKLO, int* ISTKHI,
    double* TVAL, int* IRESP, int* IWT, int* NPOSG, int* NTOTG, int* IDX, int* NCUM0,
    int* NCUM1);

// count_: merges the rows of X that agree within 1e-6 in every one of NP1
// columns (a NaN never differs) into NU distinct rows, each the first
// occurrence of its group, in order of first occurrence.
//   X     in   N x NP1, ld N   the rows
//   XU    out  N x NP1, ld N   distinct rows in rows 1..NU; rows after NU untouched
//   MULT  out  N               multiplicities in 1..NU (summing to N); rest leftovers
//   N     in   1               rows; with N < 1 nothing is read or written, NU = 0
//   NP1   in   1               columns compared and copied
//   NU    out  1               number of distinct rows
//   IDX   out  N               visit flags, all 1 on return
QUORVANE_EXPORT void count_(const double* X, double* XU, int* MULT, const int* N,
    const int* NP1, int* NU, int* IDX);

// stand_: standardises columns 1..NP of rows 1..NU of XU by median and MAD
// (the standard deviation where the MAD is below EPS), dropping the columns
// whose variance is below EPS as well and packing the rest to the left.
//   N       in      1              leading dimension of XU
//   NU      in      1              rows; with NU < 1 every column counts as constant
//   NP      in-out  1              columns; on return those retained
//   NP1     in      1              not read
//   XU      in-out  N x NP, ld N   columns 1..NP (new) standardised; later columns and
//                                  rows after NU untouched
//   PROJ    work    NU
//   EPS     in      1              tolerance
//   XLOC    out     NP             median of retained column k in entry k; later entries
//                                  untouched
//   XSCALE  out     NP             its scale (at least EPS); later entries untouched
QUORVANE_EXPORT void stand_(const int* N, const int* NU, int* NP, const int* NP1, double* XU,
    double* PROJ, const double* EPS, double* XLOC, double* XSCALE);

// findq_: the k-th smallest of values(1..n), by selection in place (values
// reordered: those before k at most it, those after at least it). NaN, and
// values untouched, when k is outside 1..n.
//   values  in-out  n
//   n, k    in      1 each
QUORVANE_EXPORT double findq_(double* values, const int* n, const int* k);

// rdepth_: the search driver. With NU < 2 answers at once (NBEST = MULT(1)
// when NU = 1 and ISIGN(1) = 0, else 0). Otherwise runs the search (dep_)
// in dimension NPCUR; after a collapse lowers NPCUR, rewrites XU (reduce_)
// and searches again; in dimension 1 sets NDIR = 1 and prints
// "--> Because NP=1, NDIR is set to 1" through intpr_. k = max(NP, 1).
//   N       in      1                leading dimension of XU, extent of the per-row arrays
//   NU      in      1                distinct rows
//   NP      in      1                columns to clear in DIR
//   NP1     out     1                NPCUR + 1 of each pass; untouched when NU < 2
//   NPCUR   in-out  1                working dimension, NP on entry, lowered by reductions
//   NDIR    in-out  1                subsets per pass
//   XU      in-out  N x NPCUR, ld N  rows 1..NU; columns 1..NPCUR rewritten by each
//                                    reduction; later columns and rows untouched
//   MULT, ISIGN  in  N               multiplicities and signs of rows 1..NU
//   XSCALE  in      k                divisors of DIR
//   DIR     out     k                0 in 1..NP, then the last pass's best direction in
//                                    1..NPCUR
//   NBEST   out     1                count of the last pass
//   NSIN    out     1                degenerate subsets of the last pass
//   EPS     in      1
//   WORK, JSAMP, EVAL, XMEAN (k), EVEC, COV (k x k), ISIGNC, PROJ, ISTKLO, ISTKHI, TVAL,
//   IRESP, IWT, NPOSG, NTOTG, IDX, NCUM0, NCUM1 (N)
//           work                     as dep_ leaves them; after a failed reduction EVEC
//                                    holds a partly inverted matrix
QUORVANE_EXPORT void rdepth_(const int* N, const int* NU, const int* NP, int* NP1, int* NPCUR,
    int* NDIR, double* XU, const int* MULT, double* WORK, const int* ISIGN, int* ISIGNC,
    double* PROJ, int* JSAMP, const double* EPS, double* EVEC, double* EVAL, double* COV,
    double* XMEAN, int* NBEST, int* NSIN, const double* XSCALE, double* DIR, int* ISTKLO,
    int* ISTKHI, double* TVAL, int* IRESP, int* IWT, int* NPOSG, int* NTOTG, int* IDX,
    int* NCUM0, int* NCUM1);

// dep_: the random-subset search in dimension NP. Draws NDIR subsets of NP
// distinct rows (the generator from state 0), takes the normal of each
// subset's hyperplane, and counts the rows along it; keeps the first
// smallest count. Ends early at a count of 0, or at a collapse (every row
// within EPS of the first along a normal: NSIN = -1, EVEC that subset's
// eigenvectors). Evaluates no direction when NDIR < 1, NP < 1, NU < NP or
// NP > 65536: NBEST is then the total weight and the rest untouched.
// k = max(NP, 1).
//   N       in      1              leading dimension of XU, extent of the per-row arrays
//   NU      in      1              distinct rows
//   NP      in      1              dimension; leading dimension of EVEC and COV
//   NP1     in      1              not read
//   NDIR    in      1              subsets to draw
//   XU      in      N x NP, ld N   rows 1..NU
//   MULT    in      N              multiplicities
//   JSAMP   out     k              the last subset drawn
//   WORK    work    k
//   ISIGN   in      N              signs; label 1 for +1, 0 for 0 and -1
//   ISIGNC  out     N              ISIGN(1..NU), copied for each subset that is projected
//   PROJ    out     N              projections of the last subset counted, sorted (after
//                                  a collapse: that subset's, in row order)
//   EVEC    out     k x k, ld NP   eigenvectors of the last subset drawn
//   EVAL    out     k              its eigenvalues, ascending
//   COV     out     k x k, ld NP   its covariance
//   XMEAN   out     k              its mean
//   EPS     in      1
//   NBEST   out     1              smallest count (starts at the total weight)
//   NSIN    in-out  1              degenerate subsets added to the value passed; -1 on a
//                                  collapse
//   XSCALE  in      k              scales: DIR = direction / XSCALE
//   DIR     in-out  k              written only when a subset improves NBEST
//   ISTKLO, ISTKHI  work  N        sort stacks
//   TVAL, NPOSG, NTOTG  out  N     tie groups of the last subset counted, entries 1..NGROUP
//   IRESP, IWT, IDX  out  N        labels, weights and row numbers of its sorted line
//   NCUM0, NCUM1  out  N           cumulative weights over its groups, entries 1..NGROUP
// Entries of the per-row arrays after NU (or NGROUP) carry no meaning.
QUORVANE_EXPORT void dep_(const int* N, const int* NU, const int* NP, const int* NP1,
    const int* NDIR, const double* XU, const int* MULT, int* JSAMP, double* WORK,
    const int* ISIGN, int* ISIGNC, double* PROJ, double* EVEC, double* EVAL, double* COV,
    double* XMEAN, const double* EPS, int* NBEST, int* NSIN, const double* XSCALE, double* DIR,
    int* ISTKLO, int* ISTKHI, double* TVAL, int* IRESP, int* IWT, int* NPOSG, int* NTOTG,
    int* IDX, int* NCUM0, int* NCUM1);

// randm_: the 16-bit congruential generator. ISEED = (5761 ISEED + 999) mod
// 65536 (32-bit arithmetic that wraps, remainder with the sign of the
// dividend), U = ISEED / 65536.
//   ISEED  in-out  1
//   U      out     1
QUORVANE_EXPORT void randm_(int* ISEED, double* U);

// sortm_: quicksort of PROJ(1..NU) in ascending order, IRESP, IWT and IDX
// carried along by the same exchanges (equal keys end where the partition
// steps put them). Nothing is written when NU < 1. s = max(1, floor(log2 NU)).
//   PROJ, IRESP, IWT, IDX  in-out  NU each   entries after NU untouched
//   N       in  1    not read
//   NU      in  1    keys to sort
//   ISTKLO, ISTKHI  work  s each   the stack of pending ranges
QUORVANE_EXPORT void sortm_(double* PROJ, int* IRESP, int* IWT, int* IDX, const int* N,
    const int* NU, int* ISTKLO, int* ISTKHI);

// sort_: the same quicksort with one carried array, IDX.
//   PROJ, IDX  in-out  NU each;  N in, not read;  NU in;  ISTKLO, ISTKHI work s each
QUORVANE_EXPORT void sort_(double* PROJ, int* IDX, const int* N, const int* NU, int* ISTKLO,
    int* ISTKHI);

// aggreg_: tie groups of the ordered PROJ(1..NU): runs in which each value
// lies within 1e-6 of the one before it (a NaN opens a group). NGROUP = 0
// and nothing written when NU < 1.
//   PROJ, IRESP, IWT  in  NU each   values, labels 0/1, weights
//   N       in   1       not read
//   NU      in   1       entries
//   TVAL    out  NU      first value of each group, entries 1..NGROUP; later untouched
//   NPOSG   out  NU      label-1 weight of each group, likewise
//   NTOTG   out  NU      total weight of each group, likewise
//   NGROUP  out  1       number of groups
QUORVANE_EXPORT void aggreg_(const double* PROJ, const int* IRESP, const int* IWT, const int* N,
    const int* NU, double* TVAL, int* NPOSG, int* NTOTG, int* NGROUP);

// nsep_: the smallest weighted number of rows on the wrong side of a
// threshold between (or beyond) the NGROUP tie groups, label 1 above or
// below. NMIN = 0 and nothing written when NGROUP < 1. Weights add in
// 32-bit arithmetic that wraps.
//   N             in   1         not read
//   NPOSG, NTOTG  in   NGROUP    label-1 and total weight of each group
//   NGROUP        in   1
//   NMIN          out  1
//   NCUM0, NCUM1  out  NGROUP    cumulative label-0 and label-1 weights
QUORVANE_EXPORT void nsep_(const int* N, const int* NPOSG, const int* NTOTG, const int* NGROUP,
    int* NMIN, int* NCUM0, int* NCUM1);

// eigen_: the real symmetric eigenproblem (tred2_, then tql2_). ierr = 10 n
// when n > nm, with nothing written; 0 with nothing written when n < 1.
//   nm    in   1            leading dimension of a and z
//   n     in   1            order
//   a     in   n x n, ld nm lower triangle and diagonal read; may be z itself
//   w     out  n            eigenvalues, ascending
//   z     out  n x n, ld nm eigenvectors in columns, column j for w(j); rows after n
//                           untouched
//   fv1   work n
//   ierr  out  1            0, or the index of an eigenvalue that did not converge
QUORVANE_EXPORT void eigen_(const int* nm, const int* n, const double* a, double* w, double* z,
    double* fv1, int* ierr);

// tred2_: Householder reduction of a to tridiagonal form, Q accumulated in z.
//   nm in 1;  n in 1;  a in n x n, ld nm (lower triangle read; may be z);
//   d out n: the diagonal;  e out n: e(1) = 0, the sub-diagonal in 2..n;
//   z out n x n, ld nm: the orthogonal Q. Nothing written when n < 1.
QUORVANE_EXPORT void tred2_(const int* nm, const int* n, const double* a, double* d, double* e,
    double* z);

// tql2_: the QL method with implicit shifts on the tridiagonal (d, e),
// transforming z, then an ascending sort of the eigenvalues with their
// vectors. Nothing written when n < 1; with n = 1 ierr = 0 and d, e, z kept.
//   nm in 1;  n in 1;  d in-out n: diagonal in, eigenvalues out;
//   e in n (destroyed): sub-diagonal in 2..n;  z in-out n x n, ld nm;
//   ierr out 1: 0, or l when eigenvalue l took more than 30 iterations
QUORVANE_EXPORT void tql2_(const int* nm, const int* n, double* d, double* e, double* z,
    int* ierr);

// pythag_: sqrt(a^2 + b^2) without destructive overflow or underflow; NaN
// when an argument is NaN, infinity when one is infinite.
QUORVANE_EXPORT double pythag_(const double* a, const double* b);

// reduce_: after a collapse along column 1 of EVEC, inverts EVEC (vert_) and
// rewrites each distinct row in the coordinates of the other eigenvectors:
// XU(i, k) = row k + 1 of the inverse applied to the row, k = 1..NP.
// Nothing at all when NPOLD != NP + 1 or NP < 0.
//   N      in      1                leading dimension of XU
//   NU     in      1                rows to rewrite
//   NP     in      1                dimension after the reduction
//   NPOLD  in      1                dimension before it: NP + 1
//   XU     in-out  N x NPOLD, ld N  columns 1..NP of rows 1..NU rewritten, unless ISTAT
//                                   is negative after the inversion; column NPOLD, later
//                                   columns and rows after NU untouched
//   WORK   work    NP               one row's new coordinates
//   EVEC   in-out  NPOLD x NPOLD    the inverse on success, partly inverted on failure
//   JSAMP  work    NPOLD - 1        pivots of the inversion
//   ISTAT  in-out  1                -1 when the inversion met a zero pivot; otherwise as
//                                   passed in
QUORVANE_EXPORT void reduce_(const int* N, const int* NU, const int* NP, const int* NPOLD,
    double* XU, double* WORK, double* EVEC, int* JSAMP, int* ISTAT);

// vert_: in-place Gauss-Jordan inversion in exchange form with partial
// pivoting (the smallest row index wins a tie). Nothing when NORD < 1.
//   AMAT   in-out  NORD x NORD, ld LDA  the inverse on success; on a zero pivot the
//                                       steps done so far
//   LDA    in      1                    leading dimension, at least NORD
//   NORD   in      1                    order
//   IPIV   out     NORD - 1             pivot row of each step (not written for NORD = 1)
//   ISTAT  out     1                    -1 on a zero pivot; not written on success
QUORVANE_EXPORT void vert_(double* AMAT, const int* LDA, const int* NORD, int* IPIV, int* ISTAT);

#ifdef __cplusplus
}
#endif

#endif
