// What only native code can see: arrays passed twice as the same storage,
// a routine's double result, and the console call of the driver.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exports.h"

static int intpr_calls = 0;
extern "C" void intpr_(const char* label, int* nchar, int* data, int* ndata)
{
    if (*nchar == 34 && std::strncmp(label, "--> Because NP=1, NDIR is set to 1", 34) == 0 &&
        *data == 1 && *ndata == 1)
        ++intpr_calls;
    else
        intpr_calls = -1000;
}

static int passed = 0, failed = 0;
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) ++passed;                                                          \
        else { ++failed; std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond); } \
    } while (0)

static bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

static void eigen_in_place()
{
    const int n = 4;
    std::vector<double> a = {4, 1, -2, 2, 9, 2, 0, 1, 9, 9, 3, -2, 9, 9, 9, -1};  // lower triangle used
    std::vector<double> w(n), z(n * n), fv1(n), w2(n), fv2(n);
    int ierr = -1, ierr2 = -1;
    eigen_(&n, &n, a.data(), w.data(), z.data(), fv1.data(), &ierr);
    std::vector<double> az = a;
    eigen_(&n, &n, az.data(), w2.data(), az.data(), fv2.data(), &ierr2);
    CHECK(ierr == 0 && ierr2 == 0);
    CHECK(same_bits(w, w2));
    CHECK(same_bits(z, az));

    std::vector<double> d(n), e(n), q(n * n), d2(n), e2(n);
    tred2_(&n, &n, a.data(), d.data(), e.data(), q.data());
    std::vector<double> aq = a;
    tred2_(&n, &n, aq.data(), d2.data(), e2.data(), aq.data());
    CHECK(same_bits(d, d2) && same_bits(e, e2) && same_bits(q, aq));
}

static void pythag_results()
{
    double a = 3, b = 4, c = 5, d = -12;
    CHECK(pythag_(&a, &b) == std::nextafter(5.0, 6.0));
    CHECK(pythag_(&c, &d) == std::nextafter(13.0, 0.0));
    double nan = std::nan(""), inf = INFINITY;
    CHECK(std::isnan(pythag_(&nan, &a)));
    CHECK(pythag_(&inf, &inf) == inf);
}

static void driver_message_once()
{
    // 12 rows, 2 columns on one line: the pass in dimension 2 collapses, the
    // one in dimension 1 announces itself
    const int n = 12, np = 2;
    std::vector<double> xu(n * 3);
    for (int i = 0; i < n; ++i) {
        xu[i] = i * 0.37 - 1;
        xu[n + i] = 2 * xu[i] + 1;
        xu[2 * n + i] = 0;
    }
    std::vector<int> mult(n, 1), isign(n), ivec(10 * n, 0);
    for (int i = 0; i < n; ++i) isign[i] = (i % 3 == 0) ? 1 : -1;
    std::vector<double> work(np), proj(n), evec(np * np), eval(np), cov(np * np), xmean(np),
        xscale(np, 1.0), dir(np), tval(n);
    int np1 = 0, npcur = np, ndir = 40, nbest = 0, nsin = 0, nu = n;
    std::vector<int> jsamp(np);
    double eps = 1e-6;
    int* iv = ivec.data();
    intpr_calls = 0;
    rdepth_(&n, &nu, &np, &np1, &npcur, &ndir, xu.data(), mult.data(), work.data(),
            isign.data(), iv, proj.data(), jsamp.data(), &eps, evec.data(), eval.data(),
            cov.data(), xmean.data(), &nbest, &nsin, xscale.data(), dir.data(), iv + n,
            iv + 2 * n, tval.data(), iv + 3 * n, iv + 4 * n, iv + 5 * n, iv + 6 * n,
            iv + 7 * n, iv + 8 * n, iv + 9 * n);
    CHECK(intpr_calls == 1);
    CHECK(npcur == 1 && np1 == 2 && ndir == 1);
    CHECK(nbest >= 0 && nbest <= n / 2);
}

int main()
{
    eigen_in_place();
    pythag_results();
    driver_message_once();
    std::printf("native: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
