// 1-based, column-major views over caller-owned arrays, so that each routine
// can be written with the indexes of its mathematics. Offsets are 64-bit:
// N x NP1 may exceed 2^31 elements.
#ifndef QUORVANE_VIEW_H
#define QUORVANE_VIEW_H

#include <cstdint>
#include <type_traits>

namespace quorvane {

using index_t = std::int64_t;

// Vector view: v(i) is element i, i = 1..n.
template <class T>
struct Vec {
    T* base;
    T& operator()(index_t i) const { return base[i - 1]; }
    template <class U = T, class = std::enable_if_t<!std::is_const_v<U>>>
    operator Vec<const U>() const { return Vec<const U>{base}; }
};

// Matrix view with leading dimension ld: a(i, j) sits at (j - 1) * ld + i.
template <class T>
struct Mat {
    T* base;
    index_t ld;
    T& operator()(index_t i, index_t j) const { return base[(j - 1) * ld + (i - 1)]; }
    Vec<T> col(index_t j) const { return Vec<T>{base + (j - 1) * ld}; }
    template <class U = T, class = std::enable_if_t<!std::is_const_v<U>>>
    operator Mat<const U>() const { return Mat<const U>{base, ld}; }
};

template <class T> inline Vec<T> vec(T* p) { return Vec<T>{p}; }
template <class T> inline Mat<T> mat(T* p, index_t ld) { return Mat<T>{p, ld}; }

// 32-bit integer arithmetic that wraps instead of overflowing: weights and
// counts are 32-bit by contract, and out-of-range values must stay defined.
inline std::int32_t add32(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t sub32(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t mul32(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

} // namespace quorvane

#endif
