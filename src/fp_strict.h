// Every library source includes this header first, before any other header.
//
// The routines promise the same bits on every compiler and machine, so each
// real operation must be one IEEE double operation, rounded to nearest, in the
// order the code writes it. Contraction of a*b + c into a fused multiply-add
// would change results, and GCC contracts by default (even on aarch64 in strict
// modes); fast-math would reorder sums. The pragmas below switch contraction
// off for the whole translation unit whatever flags the build adds, without a
// non-portable flag in Makevars.
#ifndef QUORVANE_FP_STRICT_H
#define QUORVANE_FP_STRICT_H

#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__)
#error "quorvane must not be compiled with -ffast-math (or -fassociative-math / -freciprocal-math): its results are fixed to the last bit. Remove the flag from your compiler setup (for example ~/.R/Makevars) and reinstall."
#endif

#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "quorvane needs double arithmetic without extended precision (FLT_EVAL_METHOD 0); on x86 compile with SSE2 (-msse2 -mfpmath=sse)."
#endif

#if defined(__clang__)
// clang honours the standard pragma (an explicit -ffp-contract=fast overrides
// every pragma; the load-time check of the package then refuses the build).
#pragma STDC FP_CONTRACT OFF
#if __clang_major__ >= 12
#pragma clang fp reassociate(off)
#endif
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#else
#pragma STDC FP_CONTRACT OFF
#endif

#endif
