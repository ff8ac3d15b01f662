// 1-based, column-major views over caller-owned arrays, so that each routine
// can be written with the indexes of its mathematics. Every view carries its
// extent; checked builds (QUORVANE_CHECK_VIEWS, or any AddressSanitizer
// build) stop at the first access outside it. Offsets are 64-bit: N x NP1
// may exceed 2^31 elements.
#ifndef QUORVANE_VIEW_H
#define QUORVANE_VIEW_H

#include <cstdint>
#include <type_traits>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_ASAN 1
#endif
#endif
#if defined(QUORVANE_CHECK_VIEWS) || defined(__SANITIZE_ADDRESS__) || defined(QUORVANE_ASAN)
#define QUORVANE_CHECKED 1
#include <cstdio>
#include <cstdlib>
#endif

namespace quorvane {

using index_t = std::int64_t;

#ifdef QUORVANE_CHECKED
[[noreturn]] inline void outside_view(const char* what, index_t i, index_t n)
{
    std::fprintf(stderr, "quorvane: %s %lld outside the extent %lld of a view\n", what,
                 static_cast<long long>(i), static_cast<long long>(n));
    std::abort();
}
inline void check_index(const char* what, index_t i, index_t n)
{
    if (i < 1 || i > n) outside_view(what, i, n);
}
#else
inline void check_index(const char*, index_t, index_t) {}
#endif

// Vector view: v(i) is element i, i = 1..n.
template <class T>
struct Vec {
    T* base = nullptr;
    index_t n = 0;
    T& operator()(index_t i) const
    {
        check_index("index", i, n);
        return base[i - 1];
    }
    // The first m entries as a plain pointer, for a deliberately 0-based
    // stretch of code; checked against the extent like an access.
    T* first(index_t m) const
    {
        if (m > 0) check_index("length", m, n);
        return base;
    }
    // Entries 1..m of this vector.
    Vec<T> head(index_t m) const { return Vec<T>{first(m), m > 0 ? m : 0}; }
    template <class U = T, class = std::enable_if_t<!std::is_const_v<U>>>
    operator Vec<const U>() const { return Vec<const U>{base, n}; }
};

// Matrix view with leading dimension ld: a(i, j) sits at (j - 1) * ld + i,
// for i = 1..rows (rows <= ld) and j = 1..cols.
template <class T>
struct Mat {
    T* base = nullptr;
    index_t ld = 0, rows = 0, cols = 0;
    T& operator()(index_t i, index_t j) const
    {
        check_index("row", i, rows);
        check_index("column", j, cols);
        return base[(j - 1) * ld + (i - 1)];
    }
    Vec<T> col(index_t j) const
    {
        check_index("column", j, cols);
        return Vec<T>{base + (j - 1) * ld, rows};
    }
    // Rows 1..m and columns 1..k of this matrix.
    Mat<T> leading(index_t m, index_t k) const
    {
        if (m > 0) check_index("rows", m, rows);
        if (k > 0) check_index("columns", k, cols);
        return Mat<T>{base, ld, m, k};
    }
    template <class U = T, class = std::enable_if_t<!std::is_const_v<U>>>
    operator Mat<const U>() const { return Mat<const U>{base, ld, rows, cols}; }
};

template <class T> inline Vec<T> vec(T* p, index_t n) { return Vec<T>{p, n}; }
// rows x cols with leading dimension ld.
template <class T> inline Mat<T> mat(T* p, index_t ld, index_t rows, index_t cols)
{
    return Mat<T>{p, ld, rows, cols};
}
// The n x n matrix held in the first n * n entries of v, leading dimension n.
template <class T> inline Mat<T> square(Vec<T> v, index_t n)
{
    if (n > 0) check_index("length", n * n, v.n);
    return Mat<T>{v.base, n, n, n};
}

// A count that may be negative as an extent: none.
inline index_t extent(index_t n) { return n > 0 ? n : 0; }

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
