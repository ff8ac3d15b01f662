// The processor's vector units wider than a pair of doubles, asked at run
// time (no build flag), for the kernels that have versions for them: each
// version does every operation of the plain one in the same order, so the
// bits never depend on the unit. Include after fp_strict.h.
#ifndef QUORVANE_VECTOR_UNITS_H
#define QUORVANE_VECTOR_UNITS_H

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUORVANE_X86_KERNELS 1
#include <immintrin.h>
// a plain loop that the versions for each unit inline, each compiled for its
// target
#define QUORVANE_INLINED_IN_KERNELS inline __attribute__((always_inline))
#else
#define QUORVANE_INLINED_IN_KERNELS inline
#endif

namespace quorvane {

// The widest unit a kernel may use: pairs (what every build has), AVX2, AVX-512.
enum class VectorUnit { pairs, avx2, avx512 };

// The widest this processor has, at most `widest`.
inline VectorUnit vector_unit(VectorUnit widest = VectorUnit::avx512)
{
#ifdef QUORVANE_X86_KERNELS
    static const VectorUnit has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2")
                                      ? VectorUnit::avx512
                                  : __builtin_cpu_supports("avx2") ? VectorUnit::avx2
                                                                   : VectorUnit::pairs;
    return has < widest ? has : widest;
#else
    (void)widest;
    return VectorUnit::pairs;
#endif
}

} // namespace quorvane

#endif
