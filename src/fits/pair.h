// Two doubles worked as one: each operation is the two IEEE operations, one
// per half, in one register of the vector unit where the compiler has them
// (a GCC/clang vector type), else a plain struct. Include after fp_strict.h.
#ifndef QUORVANE_PAIR_H
#define QUORVANE_PAIR_H

#include <cstring>

namespace quorvane {

#if defined(__GNUC__)
typedef double Pair __attribute__((vector_size(16)));
#else
struct Pair {
    double lo, hi;
};
inline Pair operator*(Pair a, Pair b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Pair operator+(Pair a, Pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Pair operator-(Pair a, Pair b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Pair operator/(Pair a, Pair b) { return {a.lo / b.lo, a.hi / b.hi}; }
inline Pair& operator+=(Pair& a, Pair b) { return a = a + b; }
#endif
inline Pair load(const double* p) { Pair v; std::memcpy(&v, p, sizeof v); return v; }
inline void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }
inline Pair both(double x) { return Pair{x, x}; }

} // namespace quorvane

#endif
