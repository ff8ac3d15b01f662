// Non-recursive quicksort of a key array with integer arrays carried along.
// The partition and the stack rule fix where equal keys end up, and with them
// the permutation of the carried arrays.
#include "../fp_strict.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "../exports.h"
#include "search.h"

namespace quorvane {

namespace {

template <class... Carried>
void quicksort(Vec<double> a, int n, Vec<int> stklo, Vec<int> stkhi, Carried... carried)
{
    if (n < 1) return;
    auto exchange = [&](int i, int j) {
        std::swap(a(i), a(j));
        (std::swap(carried(i), carried(j)), ...);
    };
    int s = 1;
    stklo(1) = 1;
    stkhi(1) = n;
    while (s > 0) {
        int lo = stklo(s), hi = stkhi(s);
        --s;
        do {
            double x = a(lo + (hi - lo) / 2);  // (lo + hi) / 2 without overflow
            int i = lo, j = hi;
            do {
                while (a(i) < x) ++i;
                while (x < a(j)) --j;
                if (i <= j) {
                    exchange(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            // defer the larger part, go on with the smaller one
            if (j - lo < hi - i) {
                if (i < hi) {
                    ++s;
                    stklo(s) = i;
                    stkhi(s) = hi;
                }
                hi = j;
            } else {
                if (lo < j) {
                    ++s;
                    stklo(s) = lo;
                    stkhi(s) = j;
                }
                lo = i;
            }
        } while (lo < hi);
    }
}

} // namespace

index_t stack_extent(index_t n)
{
    index_t depth = 0;
    for (index_t m = n; m > 1; m /= 2) ++depth;  // floor(log2 n)
    return depth > 1 ? depth : 1;
}

void sortm(Vec<double> key, Vec<int> c1, Vec<int> c2, Vec<int> c3, int n, Vec<int> stklo,
           Vec<int> stkhi)
{
    quicksort(key, n, stklo, stkhi, c1, c2, c3);
}

void sort(Vec<double> key, Vec<int> c1, int n, Vec<int> stklo, Vec<int> stkhi)
{
    quicksort(key, n, stklo, stkhi, c1);
}

namespace {

// A finite double's bits as an unsigned key in the same order, -0 and +0
// alike.
std::uint64_t order_key(double v)
{
    if (v == 0.0) v = 0.0;
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u >> 63 ? ~u : u | std::uint64_t(1) << 63;
}

// The finite double whose order_key is k (+0 for either zero).
double key_value(std::uint64_t k)
{
    const std::uint64_t u = k >> 63 ? k & ~(std::uint64_t(1) << 63) : ~k;
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

} // namespace

namespace {

// A key's bits kept in a double's slot, copied bit for bit (no arithmetic
// touches them).
std::uint64_t load_key(const double* at)
{
    std::uint64_t k;
    std::memcpy(&k, at, sizeof k);
    return k;
}
void store_key(double* at, std::uint64_t k) { std::memcpy(at, &k, sizeof k); }

} // namespace

void order_by_value(const double* value, int* rows, int m, double* sorted, double* scratch,
                    int* row_scratch, int threads, const ChunkRunner* run)
{
    // least significant digit first, 11 bits a pass, each pass stable; a
    // digit that all keys share takes no pass. The rows go in `parts`
    // consecutive chunks, each counted and then placed on a thread of its
    // own, behind the earlier chunks' rows of the same digit: the order
    // of one chunk, on any threads.
    constexpr int bits = 11, buckets = 1 << bits, passes = (64 + bits - 1) / bits;
    const int parts = run && threads > 1 && m >= threaded_order_rows ? threads : 1;
    auto in_chunks = [&](const std::function<void(int)>& body) {
        if (parts > 1) (*run)(parts, body);
        else body(0);
    };
    const std::size_t chunk = (static_cast<std::size_t>(m) + parts - 1) / parts;
    auto chunk_rows = [&](int c, std::size_t& lo, std::size_t& hi) {
        lo = std::min(static_cast<std::size_t>(m), c * chunk);
        hi = std::min(static_cast<std::size_t>(m), lo + chunk);
    };
    auto digit = [](std::uint64_t k, int pass) {
        return static_cast<int>(k >> (pass * bits) & (buckets - 1));
    };
    // each chunk's count of every digit of every pass, from one read of its
    // keys (valid for the keys as they first lie, and as totals)
    std::vector<int> counts(static_cast<std::size_t>(parts) * passes * buckets, 0);
    auto count_of = [&](int c, int pass) {
        return counts.data() + (static_cast<std::size_t>(c) * passes + pass) * buckets;
    };
    in_chunks([&](int c) {
        std::size_t lo, hi;
        chunk_rows(c, lo, hi);
        for (std::size_t i = lo; i < hi; ++i) {
            const std::uint64_t k = order_key(value[rows[i] - 1]);
            store_key(sorted + i, k);
            for (int pass = 0; pass < passes; ++pass) ++count_of(c, pass)[digit(k, pass)];
        }
    });
    std::vector<int> total(static_cast<std::size_t>(passes) * buckets, 0);
    for (int c = 0; c < parts; ++c)
        for (int pass = 0; pass < passes; ++pass)
            for (int d = 0; d < buckets; ++d) total[pass * buckets + d] += count_of(c, pass)[d];
    double* from = sorted;
    double* to = scratch;
    int* row = rows;
    int* to_row = row_scratch;
    bool moved = false;  // whether a pass has moved the keys from where they were counted
    for (int pass = 0; pass < passes && m > 0; ++pass) {
        if (total[pass * buckets + digit(load_key(from), pass)] == m) continue;
        if (moved && parts > 1)  // each chunk now holds other keys
            in_chunks([&](int c) {
                std::size_t lo, hi;
                chunk_rows(c, lo, hi);
                int* mine = count_of(c, pass);
                std::fill(mine, mine + buckets, 0);
                for (std::size_t i = lo; i < hi; ++i) ++mine[digit(load_key(from + i), pass)];
            });
        // where each chunk's rows of each digit start: after every row of a
        // lower digit, and after the earlier chunks' rows of the same digit
        for (int d = 0, sum = 0; d < buckets; ++d)
            for (int c = 0; c < parts; ++c) {
                int& at = count_of(c, pass)[d];
                const int here = at;
                at = sum;
                sum += here;
            }
        in_chunks([&](int c) {
            std::size_t lo, hi;
            chunk_rows(c, lo, hi);
            int* next = count_of(c, pass);
            for (std::size_t i = lo; i < hi; ++i) {
                const std::uint64_t k = load_key(from + i);
                const int at = next[digit(k, pass)]++;
                store_key(to + at, k);
                to_row[at] = row[i];
            }
        });
        std::swap(from, to);
        std::swap(row, to_row);
        moved = true;
    }
    if (row != rows) std::copy(row, row + m, rows);
    for (int i = 0; i < m; ++i) sorted[i] = key_value(load_key(from + i));
}

} // namespace quorvane

using namespace quorvane;

extern "C" {

void sortm_(QUORVANE_PARAMETERS(sortm))
{
    const index_t m = extent(*NU), stack = stack_extent(m);
    sortm(vec(PROJ, m), vec(IRESP, m), vec(IWT, m), vec(IDX, m), *NU, vec(ISTKLO, stack),
          vec(ISTKHI, stack));
}

void sort_(QUORVANE_PARAMETERS(sort))
{
    const index_t m = extent(*NU), stack = stack_extent(m);
    sort(vec(PROJ, m), vec(IDX, m), *NU, vec(ISTKLO, stack), vec(ISTKHI, stack));
}

} // extern "C"
