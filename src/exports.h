// The 17 routines of the shared library quorvane, as the host calls them:
// every argument by address, names followed by one underscore, integers
// 32-bit, reals IEEE doubles. Matrices are stored column by column; "n x m,
// ld L" means element (i, j) at position (j - 1) L + i. No routine
// allocates, keeps static state, throws or calls back, except rdepth_ (and
// quorv_ through it), which prints one console message through the host's
// intpr_.
//
// Each routine's signature is written once, here, as a table from which
// its prototype, the definition's parameters, R's registration types and
// the R side's checks of types and extents (quorvane_routine()) all come:
// QUORVANE_ARGS_<name>(FIRST, NEXT) lists the arguments in order, the first
// through FIRST and the rest through NEXT (so that no list needs a trailing
// comma), each as (type, direction, NAME, extent) with a comment on what it
// holds:
//   type       d (double) or i (32-bit integer)
//   direction  in (never written: const), out, inout, or work (holding
//              nothing of meaning on return unless its comment says so)
//   extent     the least number of elements the caller supplies, an R
//              expression in the routine's scalar arguments; "1" for a
//              scalar. k = max(NP, 1), s = max(1, floor(log2 NU)),
//              matrix_extent(n, m, ld) = (m - 1) ld + n for an n x m matrix
//              (0 when n or m is below 1), square_extent(n, ld) that of an
//              n x n one (0 when n > ld).
// A routine reads and writes only within these extents; a shorter array is
// the caller's error, for the host cannot say how long an array is.
// QUORVANE_ROUTINES(R) lists the routines as (name, result, file, limits):
// limits are what the contract takes for granted among the scalars (a
// leading dimension holds its rows), R conditions separated by ";".
#ifndef QUORVANE_EXPORTS_H
#define QUORVANE_EXPORTS_H

#if defined(__GNUC__)
#define QUORVANE_EXPORT __attribute__((visibility("default")))
#else
#define QUORVANE_EXPORT
#endif

// quorv_: how many observations must go before a hyperplane in the space of
// the predictors separates the two classes (residual from THETA above 1e-6,
// or not). Merges duplicates (count_), takes the residual signs, standardises
// (stand_) and searches (rdepth_). NP and NP1 in the extents are the values
// passed in. ISTKLO .. NCUM1 are as dep_ leaves them.
#define QUORVANE_ARGS_quorv(FIRST, NEXT)                                                  \
    FIRST(d, in, X, "N * NP1")    /* N x NP1, ld N: predictors 1..NP, response NP + 1 */ \
    NEXT(i, in, N, "1")           /* observations, at least 1 */                         \
    NEXT(i, inout, NP, "1")       /* predictor columns; on return those retained */      \
    NEXT(i, inout, NP1, "1")      /* must be NP + 1 (else nothing is computed and NBEST  \
                                     = -1, NSIN = 0); on return NPCUR + 1 of the last    \
                                     search pass when two or more distinct rows */       \
    NEXT(i, inout, NDIR, "1")     /* subsets per pass; 1 after a pass in dimension 1 */  \
    NEXT(i, out, MULT, "N")       /* multiplicities of distinct rows 1..NU */            \
    NEXT(i, out, ISIGN, "N")      /* residual sign (-1, 0, +1) of rows 1..NU */          \
    NEXT(i, work, ISIGNC, "N")    /* copy of the signs for each direction */             \
    NEXT(i, work, JSAMP, "k")     /* the current subset; pivots of a reduction */        \
    NEXT(d, in, THETA, "NP + 1")  /* slopes of columns 1..NP, then the intercept */      \
    NEXT(d, work, WORK, "k")                                                              \
    NEXT(d, work, PROJ, "N")      /* projections of the last subset counted */           \
    NEXT(d, work, EVEC, "k * k")  /* eigenvectors of the last subset, ld the working     \
                                     dimension */                                        \
    NEXT(d, work, EVAL, "k")                                                              \
    NEXT(d, work, XMEAN, "k")                                                             \
    NEXT(d, work, COV, "k * k")                                                           \
    NEXT(d, out, XLOC, "k")       /* median of each retained column; 0 after them */     \
    NEXT(d, out, XSCALE, "k")     /* scale of each retained column; 0 after them */      \
    NEXT(d, out, XU, "N * NP1")   /* N x NP1, ld N: distinct rows 1..NU, retained        \
                                     columns standardised and packed left (reduced       \
                                     further after a collapse); the response stays in    \
                                     column NP + 1; rows after NU untouched */           \
    NEXT(d, out, DIR, "k")        /* 0 in 1..NP (returned), then the last pass's best    \
                                     direction in 1..NPCUR, divided by the scales */     \
    NEXT(i, out, NSIN, "1")       /* degenerate subsets of the last pass */              \
    NEXT(i, out, NBEST, "1")      /* the count (one distinct row: N when its sign is 0,  \
                                     else 0) */                                          \
    NEXT(i, work, ISTKLO, "N") NEXT(i, work, ISTKHI, "N") NEXT(d, work, TVAL, "N")       \
    NEXT(i, work, IRESP, "N") NEXT(i, work, IWT, "N") NEXT(i, work, NPOSG, "N")          \
    NEXT(i, work, NTOTG, "N") NEXT(i, work, IDX, "N") NEXT(i, work, NCUM0, "N")          \
    NEXT(i, work, NCUM1, "N")

// count_: merges the rows of X that agree within 1e-6 in every one of NP1
// columns (a NaN never differs) into NU distinct rows, each the first
// occurrence of its group, in order of first occurrence. With N < 1 nothing
// is read or written and NU = 0.
#define QUORVANE_ARGS_count(FIRST, NEXT)                                                  \
    FIRST(d, in, X, "N * NP1")    /* N x NP1, ld N: the rows */                          \
    NEXT(d, out, XU, "N * NP1")   /* N x NP1, ld N: distinct rows 1..NU; rows after NU   \
                                     untouched */                                        \
    NEXT(i, out, MULT, "N")       /* multiplicities in 1..NU (summing to N) */           \
    NEXT(i, in, N, "1")           /* rows */                                             \
    NEXT(i, in, NP1, "1")         /* columns compared and copied */                      \
    NEXT(i, out, NU, "1")         /* number of distinct rows */                          \
    NEXT(i, out, IDX, "N")        /* visit flags, all 1 on return */

// stand_: standardises columns 1..NP of rows 1..NU of XU by median and MAD
// (the standard deviation where the MAD is below EPS), dropping the columns
// whose variance is below EPS as well and packing the rest to the left.
// With NU < 1 every column counts as constant.
#define QUORVANE_ARGS_stand(FIRST, NEXT)                                                  \
    FIRST(i, in, N, "1")          /* leading dimension of XU */                          \
    NEXT(i, in, NU, "1")          /* rows */                                             \
    NEXT(i, inout, NP, "1")       /* columns; on return those retained */                \
    NEXT(i, in, NP1, "1")         /* not read */                                         \
    NEXT(d, inout, XU, "matrix_extent(NU, NP, N)") /* NU x NP, ld N: columns 1..NP (new) \
                                     standardised; later columns and rows untouched */   \
    NEXT(d, work, PROJ, "NU")                                                             \
    NEXT(d, in, EPS, "1")         /* tolerance */                                        \
    NEXT(d, out, XLOC, "NP")      /* median of retained column j in entry j; later       \
                                     entries untouched */                                \
    NEXT(d, out, XSCALE, "NP")    /* its scale (at least EPS); later entries untouched */

// findq_: the k-th smallest of values(1..n), by selection in place (values
// reordered: those before k at most it, those after at least it). NaN, and
// values untouched, when k is outside 1..n.
#define QUORVANE_ARGS_findq(FIRST, NEXT)                                                  \
    FIRST(d, inout, values, "n") NEXT(i, in, n, "1") NEXT(i, in, k, "1")

// rdepth_: the search driver. With NU < 2 answers at once (NBEST = MULT(1)
// when NU = 1 and ISIGN(1) = 0, else 0). Otherwise runs the search (dep_)
// in dimension NPCUR; after a collapse lowers NPCUR, rewrites XU (reduce_)
// and searches again; in dimension 1 sets NDIR = 1 and prints
// "--> Because NP=1, NDIR is set to 1" through intpr_. The work arrays are
// as dep_ leaves them; after a failed reduction EVEC holds a partly
// inverted matrix.
#define QUORVANE_ARGS_rdepth(FIRST, NEXT)                                                 \
    FIRST(i, in, N, "1")          /* leading dimension of XU, extent of per-row arrays */\
    NEXT(i, in, NU, "1")          /* distinct rows */                                    \
    NEXT(i, in, NP, "1")          /* columns to clear in DIR */                          \
    NEXT(i, out, NP1, "1")        /* NPCUR + 1 of each pass; untouched when NU < 2 */    \
    NEXT(i, inout, NPCUR, "1")    /* working dimension, NP on entry, lowered by each     \
                                     reduction */                                        \
    NEXT(i, inout, NDIR, "1")     /* subsets per pass */                                 \
    NEXT(d, inout, XU, "matrix_extent(NU, NPCUR, N)") /* rows 1..NU; columns 1..NPCUR    \
                                     rewritten by each reduction; later columns and rows \
                                     untouched */                                        \
    NEXT(i, in, MULT, "N")        /* multiplicities of rows 1..NU */                     \
    NEXT(d, work, WORK, "k")                                                              \
    NEXT(i, in, ISIGN, "N")       /* signs of rows 1..NU */                              \
    NEXT(i, work, ISIGNC, "N") NEXT(d, work, PROJ, "N") NEXT(i, work, JSAMP, "k")        \
    NEXT(d, in, EPS, "1")                                                                 \
    NEXT(d, work, EVEC, "k * k") NEXT(d, work, EVAL, "k") NEXT(d, work, COV, "k * k")    \
    NEXT(d, work, XMEAN, "k")                                                             \
    NEXT(i, out, NBEST, "1")      /* count of the last pass */                           \
    NEXT(i, out, NSIN, "1")       /* degenerate subsets of the last pass */              \
    NEXT(d, in, XSCALE, "k")      /* divisors of DIR */                                  \
    NEXT(d, out, DIR, "k")        /* 0 in 1..NP, then the last pass's best direction in  \
                                     1..NPCUR */                                         \
    NEXT(i, work, ISTKLO, "N") NEXT(i, work, ISTKHI, "N") NEXT(d, work, TVAL, "N")       \
    NEXT(i, work, IRESP, "N") NEXT(i, work, IWT, "N") NEXT(i, work, NPOSG, "N")          \
    NEXT(i, work, NTOTG, "N") NEXT(i, work, IDX, "N") NEXT(i, work, NCUM0, "N")          \
    NEXT(i, work, NCUM1, "N")

// dep_: the random-subset search in dimension NP. Draws NDIR subsets of NP
// distinct rows (the generator from state 0), takes the normal of each
// subset's hyperplane, and counts the rows along it; keeps the first
// smallest count. Ends early at a count of 0, or at a collapse (every row
// within EPS of the first along a normal: NSIN = -1, EVEC that subset's
// eigenvectors). Evaluates no direction when NDIR < 1, NP < 1, NU < NP or
// NP > 65536: NBEST is then the total weight and the rest untouched.
// Entries of the per-row arrays after NU (or NGROUP) carry no meaning.
#define QUORVANE_ARGS_dep(FIRST, NEXT)                                                    \
    FIRST(i, in, N, "1")          /* leading dimension of XU, extent of per-row arrays */\
    NEXT(i, in, NU, "1")          /* distinct rows */                                    \
    NEXT(i, in, NP, "1")          /* dimension; leading dimension of EVEC and COV */     \
    NEXT(i, in, NP1, "1")         /* not read */                                         \
    NEXT(i, in, NDIR, "1")        /* subsets to draw */                                  \
    NEXT(d, in, XU, "matrix_extent(NU, NP, N)") /* rows 1..NU */                         \
    NEXT(i, in, MULT, "N")        /* multiplicities */                                   \
    NEXT(i, out, JSAMP, "k")      /* the last subset drawn */                            \
    NEXT(d, work, WORK, "k")                                                              \
    NEXT(i, in, ISIGN, "N")       /* signs; label 1 for +1, 0 for 0 and -1 */            \
    NEXT(i, out, ISIGNC, "N")     /* ISIGN(1..NU), copied for each subset projected */   \
    NEXT(d, out, PROJ, "N")       /* projections of the last subset counted, sorted      \
                                     (after a collapse: that subset's, in row order) */  \
    NEXT(d, out, EVEC, "k * k")   /* eigenvectors of the last subset drawn, ld NP */     \
    NEXT(d, out, EVAL, "k")       /* its eigenvalues, ascending */                       \
    NEXT(d, out, COV, "k * k")    /* its covariance, ld NP */                            \
    NEXT(d, out, XMEAN, "k")      /* its mean */                                         \
    NEXT(d, in, EPS, "1")                                                                 \
    NEXT(i, out, NBEST, "1")      /* smallest count (starts at the total weight) */      \
    NEXT(i, inout, NSIN, "1")     /* degenerate subsets added to the value passed; -1 on \
                                     a collapse */                                       \
    NEXT(d, in, XSCALE, "k")      /* scales: DIR = direction / XSCALE */                 \
    NEXT(d, inout, DIR, "k")      /* written only when a subset improves NBEST */        \
    NEXT(i, work, ISTKLO, "N") NEXT(i, work, ISTKHI, "N") /* sort stacks */              \
    NEXT(d, out, TVAL, "N")       /* tie groups of the last subset counted, entries      \
                                     1..NGROUP: first values, */                         \
    NEXT(i, out, IRESP, "N")      /* labels, weights and row numbers of its sorted line, */ \
    NEXT(i, out, IWT, "N")                                                                \
    NEXT(i, out, NPOSG, "N")      /* its groups' label-1 and total weights, */           \
    NEXT(i, out, NTOTG, "N")                                                              \
    NEXT(i, out, IDX, "N")                                                                \
    NEXT(i, out, NCUM0, "N")      /* and cumulative weights over its groups */           \
    NEXT(i, out, NCUM1, "N")

// randm_: the 16-bit congruential generator. ISEED = (5761 ISEED + 999) mod
// 65536 (32-bit arithmetic that wraps, remainder with the sign of the
// dividend), U = ISEED / 65536.
#define QUORVANE_ARGS_randm(FIRST, NEXT) FIRST(i, inout, ISEED, "1") NEXT(d, out, U, "1")

// sortm_: quicksort of PROJ(1..NU) in ascending order, IRESP, IWT and IDX
// carried along by the same exchanges (equal keys end where the partition
// steps put them). Nothing is written when NU < 1; entries after NU stay
// untouched.
#define QUORVANE_ARGS_sortm(FIRST, NEXT)                                                  \
    FIRST(d, inout, PROJ, "NU") NEXT(i, inout, IRESP, "NU") NEXT(i, inout, IWT, "NU")    \
    NEXT(i, inout, IDX, "NU")                                                             \
    NEXT(i, in, N, "1")           /* not read */                                         \
    NEXT(i, in, NU, "1")          /* keys to sort */                                     \
    NEXT(i, work, ISTKLO, "s")    /* the stack of pending ranges */                      \
    NEXT(i, work, ISTKHI, "s")

// sort_: the same quicksort with one carried array, IDX.
#define QUORVANE_ARGS_sort(FIRST, NEXT)                                                   \
    FIRST(d, inout, PROJ, "NU") NEXT(i, inout, IDX, "NU")                                \
    NEXT(i, in, N, "1")           /* not read */                                         \
    NEXT(i, in, NU, "1") NEXT(i, work, ISTKLO, "s") NEXT(i, work, ISTKHI, "s")

// aggreg_: tie groups of the ordered PROJ(1..NU): runs in which each value
// lies within 1e-6 of the one before it (a NaN opens a group). NGROUP = 0
// and nothing written when NU < 1; entries after NGROUP stay untouched.
#define QUORVANE_ARGS_aggreg(FIRST, NEXT)                                                 \
    FIRST(d, in, PROJ, "NU")      /* values, */                                          \
    NEXT(i, in, IRESP, "NU")      /* labels 0/1, */                                      \
    NEXT(i, in, IWT, "NU")        /* weights */                                          \
    NEXT(i, in, N, "1")           /* not read */                                         \
    NEXT(i, in, NU, "1")          /* entries */                                          \
    NEXT(d, out, TVAL, "NU")      /* first value of each group, */                       \
    NEXT(i, out, NPOSG, "NU")     /* its label-1 weight, */                              \
    NEXT(i, out, NTOTG, "NU")     /* its total weight */                                 \
    NEXT(i, out, NGROUP, "1")     /* number of groups */

// nsep_: the smallest weighted number of rows on the wrong side of a
// threshold between (or beyond) the NGROUP tie groups, label 1 above or
// below. NMIN = 0 and nothing written when NGROUP < 1. Weights add in
// 32-bit arithmetic that wraps.
#define QUORVANE_ARGS_nsep(FIRST, NEXT)                                                   \
    FIRST(i, in, N, "1")          /* not read */                                         \
    NEXT(i, in, NPOSG, "NGROUP")  /* label-1 weight of each group, */                    \
    NEXT(i, in, NTOTG, "NGROUP")  /* its total weight */                                 \
    NEXT(i, in, NGROUP, "1")                                                              \
    NEXT(i, out, NMIN, "1")                                                               \
    NEXT(i, out, NCUM0, "NGROUP") /* cumulative label-0 weights, */                      \
    NEXT(i, out, NCUM1, "NGROUP") /* and label-1 weights */

// eigen_: the real symmetric eigenproblem (tred2_, then tql2_). ierr = 10 n
// when n > nm, with nothing written; 0 with nothing written when n < 1.
#define QUORVANE_ARGS_eigen(FIRST, NEXT)                                                  \
    FIRST(i, in, nm, "1")         /* leading dimension of a and z */                     \
    NEXT(i, in, n, "1")           /* order */                                            \
    NEXT(d, in, a, "square_extent(n, nm)") /* lower triangle and diagonal read; may be z \
                                     itself */                                           \
    NEXT(d, out, w, "if (n <= nm) n else 0") /* eigenvalues, ascending */                \
    NEXT(d, out, z, "square_extent(n, nm)") /* eigenvectors in columns, column j for     \
                                     w(j); rows after n untouched */                     \
    NEXT(d, work, fv1, "if (n <= nm) n else 0")                                           \
    NEXT(i, out, ierr, "1")       /* 0, or the index of an eigenvalue that did not       \
                                     converge */

// tred2_: Householder reduction of a to tridiagonal form, Q accumulated in
// z. Nothing written when n < 1.
#define QUORVANE_ARGS_tred2(FIRST, NEXT)                                                  \
    FIRST(i, in, nm, "1") NEXT(i, in, n, "1")                                            \
    NEXT(d, in, a, "matrix_extent(n, n, nm)") /* lower triangle read; may be z */        \
    NEXT(d, out, d, "n")          /* the diagonal */                                     \
    NEXT(d, out, e, "n")          /* e(1) = 0, the sub-diagonal in 2..n */               \
    NEXT(d, out, z, "matrix_extent(n, n, nm)") /* the orthogonal Q */

// tql2_: the QL method with implicit shifts on the tridiagonal (d, e),
// transforming z, then an ascending sort of the eigenvalues with their
// vectors. Nothing written when n < 1; with n = 1 ierr = 0 and d, e, z kept.
#define QUORVANE_ARGS_tql2(FIRST, NEXT)                                                   \
    FIRST(i, in, nm, "1") NEXT(i, in, n, "1")                                            \
    NEXT(d, inout, d, "n")        /* diagonal in, eigenvalues out */                     \
    NEXT(d, inout, e, "n")        /* sub-diagonal in 2..n; destroyed */                  \
    NEXT(d, inout, z, "matrix_extent(n, n, nm)")                                          \
    NEXT(i, out, ierr, "1")       /* 0, or l when eigenvalue l took more than 30         \
                                     iterations */

// pythag_: sqrt(a^2 + b^2) without destructive overflow or underflow; NaN
// when an argument is NaN, infinity when one is infinite.
#define QUORVANE_ARGS_pythag(FIRST, NEXT) FIRST(d, in, a, "1") NEXT(d, in, b, "1")

// reduce_: after a collapse along column 1 of EVEC, inverts EVEC (vert_) and
// rewrites each distinct row in the coordinates of the other eigenvectors:
// XU(i, k) = row k + 1 of the inverse applied to the row, k = 1..NP.
// Nothing at all when NPOLD != NP + 1 or NP < 0.
#define QUORVANE_ARGS_reduce(FIRST, NEXT)                                                 \
    FIRST(i, in, N, "1")          /* leading dimension of XU */                          \
    NEXT(i, in, NU, "1")          /* rows to rewrite */                                  \
    NEXT(i, in, NP, "1")          /* dimension after the reduction */                    \
    NEXT(i, in, NPOLD, "1")       /* dimension before it: NP + 1 */                      \
    NEXT(d, inout, XU, "if (NPOLD == NP + 1) matrix_extent(NU, NPOLD, N) else 0")        \
                                  /* columns 1..NP of rows 1..NU rewritten, unless ISTAT \
                                     is negative after the inversion; column NPOLD,      \
                                     later columns and rows after NU untouched */        \
    NEXT(d, work, WORK, "NP")     /* one row's new coordinates */                        \
    NEXT(d, inout, EVEC, "NPOLD * NPOLD") /* the inverse on success, partly inverted on  \
                                     failure */                                          \
    NEXT(i, work, JSAMP, "NPOLD - 1") /* pivots of the inversion */                      \
    NEXT(i, inout, ISTAT, "1")    /* -1 when the inversion met a zero pivot; otherwise   \
                                     as passed in */

// vert_: in-place Gauss-Jordan inversion in exchange form with partial
// pivoting (the smallest row index wins a tie). Nothing when NORD < 1.
#define QUORVANE_ARGS_vert(FIRST, NEXT)                                                   \
    FIRST(d, inout, AMAT, "matrix_extent(NORD, NORD, LDA)") /* the inverse on success;   \
                                     on a zero pivot the steps done so far */            \
    NEXT(i, in, LDA, "1")         /* leading dimension, at least NORD */                 \
    NEXT(i, in, NORD, "1")        /* order */                                            \
    NEXT(i, out, IPIV, "NORD - 1") /* pivot row of each step (none for NORD = 1) */      \
    NEXT(i, out, ISTAT, "1")      /* -1 on a zero pivot; not written on success */

// The routines, each as (name, result, file that defines it, limits).
#define QUORVANE_ROUTINES(R)                                                              \
    R(quorv, void, "prep/quorv.cpp", "")                                                  \
    R(count, void, "prep/count.cpp", "")                                                  \
    R(stand, void, "prep/stand.cpp", "NU <= N")                                           \
    R(findq, double, "prep/stand.cpp", "")                                                \
    R(rdepth, void, "search/rdepth.cpp", "NU <= N; NPCUR <= NP")                          \
    R(dep, void, "search/dep.cpp", "NU <= N")                                             \
    R(randm, void, "search/randm.cpp", "")                                                \
    R(sortm, void, "search/sort.cpp", "")                                                 \
    R(sort, void, "search/sort.cpp", "")                                                  \
    R(aggreg, void, "search/ties.cpp", "")                                                \
    R(nsep, void, "search/ties.cpp", "")                                                  \
    R(eigen, void, "linalg/eigen.cpp", "")                                                \
    R(tred2, void, "linalg/eigen.cpp", "n <= nm")                                         \
    R(tql2, void, "linalg/eigen.cpp", "n <= nm")                                          \
    R(pythag, double, "linalg/eigen.cpp", "")                                             \
    R(reduce, void, "linalg/vert.cpp", "NU <= N")                                         \
    R(vert, void, "linalg/vert.cpp", "NORD <= LDA")

// A routine's parameter list, as its prototype and definition write it.
#define QUORVANE_C_TYPE_d double
#define QUORVANE_C_TYPE_i int
#define QUORVANE_CONST_in const
#define QUORVANE_CONST_out
#define QUORVANE_CONST_inout
#define QUORVANE_CONST_work
#define QUORVANE_PARAMETER(type, direction, name, extent) \
    QUORVANE_CONST_##direction QUORVANE_C_TYPE_##type* name
#define QUORVANE_NEXT_PARAMETER(type, direction, name, extent) \
    , QUORVANE_PARAMETER(type, direction, name, extent)
#define QUORVANE_PARAMETERS(name) \
    QUORVANE_ARGS_##name(QUORVANE_PARAMETER, QUORVANE_NEXT_PARAMETER)

#ifdef __cplusplus
extern "C" {
#endif

#define QUORVANE_DECLARE(name, result, file, limits) \
    QUORVANE_EXPORT result name##_(QUORVANE_PARAMETERS(name));
QUORVANE_ROUTINES(QUORVANE_DECLARE)
#undef QUORVANE_DECLARE

#ifdef __cplusplus
}
#endif

#endif
