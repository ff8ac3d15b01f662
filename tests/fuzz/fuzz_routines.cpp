// libFuzzer targets for the exported routines: the input bytes become sizes,
// integers at the edges of their ranges and doubles of every kind (NaN, +-Inf,
// +-0, subnormal, huge, tiny), and every array is allocated at exactly the
// extent the argument list in exports.h gives, so that AddressSanitizer sees any access
// beyond it. FUZZ_TARGET selects the routine.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "exports.h"

// Each run wraps the input in one Bytes cursor, and a fuzz_ function draws its dimensions from it
// first, then fills vectors of those extents and hands their raw pointers to one routine. Scalars
// go by address too, in the Fortran manner. The order of draws gives each input byte its meaning,
// so adding or moving a draw changes what saved inputs reproduce. Nothing compares the results: a
// run fails only by crashing or through a sanitizer report. The empty intpr_ lets code that calls
// that symbol link, and prints nothing.
extern "C" void intpr_(const char*, int*, int*, int*) {}

namespace {

// A cursor over memory it does not own. It is passed by reference, so every helper continues where
// the last one stopped.
struct Bytes {
    const uint8_t* p;
    size_t left;
    uint8_t byte()
    {
        // Exhausted input reads as endless zeros, so no draw can fail: size() gives 0, small()
        // gives lo, and integer() gives 0.
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    // The range includes most, which must not be negative: -1 would make the divisor zero.
    int size(int most) { return byte() % (most + 1); }
    int integer()
    {
        static const int edges[] = {0, 1, -1, 2, 3, 7, 65535, 65536, -65536,
                                    std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
        uint8_t k = byte();
        // The 11 must equal the length of edges. Bytes 0 to 87 pick an entry, each equally often;
        // 9 gives the largest int.
        if (k < 11 * 8) return edges[k % 11];
        return static_cast<int>(u32());
    }
    // Both ends are included and hi must not be below lo. For small(-1, 7) the span is 9, so byte
    // 10 gives -1 + 1 = 0.
    int small(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
    double real()
    {
        static const double kinds[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-6, 2e-6, 1e300, -1e300, 1e-300,
                                       4.9e-324, std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(), 3.0, 1.0 + 1e-6};
        uint8_t k = byte();
        // The 16 must equal the length of kinds. Bytes 0 to 95 land here; 13 gives NaN.
        if (k < 16 * 6) return kinds[k % 16];
        // A second byte gives multiples of 1/8 from -16 to 15.875, all exact in binary; 130
        // becomes 0.25.
        if (k < 200) return (static_cast<int>(byte()) - 128) / 8.0;  // ties and repeats
        uint64_t bits = static_cast<uint64_t>(u32()) << 32 | u32();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Each element after the first spends a byte on the choice to copy, taken for one value in
    // four. The test i > 0 also keeps the modulo from dividing by zero. Once the input runs out,
    // every remaining element copies v[0].
    std::vector<double> reals(size_t n)
    {
        std::vector<double> v(n);
        // rows repeat often: copy earlier values now and then
        for (size_t i = 0; i < n; ++i) v[i] = (i > 0 && byte() < 64) ? v[byte() % i] : real();
        return v;
    }
    // The deciding byte is read only when edges is true; then about one element in eight comes
    // from integer() and may lie outside lo to hi.
    std::vector<int> ints(size_t n, int lo, int hi, bool edges = false)
    {
        std::vector<int> v(n);
        for (auto& x : v) x = edges && byte() < 32 ? integer() : small(lo, hi);
        return v;
    }
};

using D = std::vector<double>;
using I = std::vector<int>;

// The cast comes before the product, so it is computed in size_t, and a zero or negative dimension
// yields an empty array.
size_t times(int a, int b) { return a > 0 && b > 0 ? static_cast<size_t>(a) * b : 0; }
size_t at_least(int a) { return a > 0 ? a : 0; }

void fuzz_quorv(Bytes& in)
{
    int n = in.size(40), np = in.size(5), np1 = np + 1, ndir = in.small(0, 40);
    // x and xu follow the changed np1, while theta and the work arrays keep following np.
    if (in.byte() < 8) np1 = in.small(0, 7);  // NP1 not matching NP
    D x = in.reals(times(n, np1) ), theta = in.reals(np + 1);
    size_t k = at_least(np), nn = at_least(n);
    I mult(nn), isign(nn), isignc(nn), jsamp(k), stklo(nn), stkhi(nn), iresp(nn), iwt(nn),
        nposg(nn), ntotg(nn), idx(nn), ncum0(nn), ncum1(nn);
    D work(k), proj(nn), evec(k * k), eval(k), xmean(k), cov(k * k), xloc(k), xscale(k),
        xu(times(n, np1)), dir(k), tval(nn);
    int nsin = 0, nbest = 0;
    quorv_(x.data(), &n, &np, &np1, &ndir, mult.data(), isign.data(), isignc.data(), jsamp.data(),
           theta.data(), work.data(), proj.data(), evec.data(), eval.data(), xmean.data(),
           cov.data(), xloc.data(), xscale.data(), xu.data(), dir.data(), &nsin, &nbest,
           stklo.data(), stkhi.data(), tval.data(), iresp.data(), iwt.data(), nposg.data(),
           ntotg.data(), idx.data(), ncum0.data(), ncum1.data());
}

void fuzz_count(Bytes& in)
{
    int n = in.size(60), np1 = in.size(6), nu = 0;
    D x = in.reals(times(n, np1)), xu(times(n, np1));
    I mult(at_least(n)), idx(at_least(n));
    count_(x.data(), xu.data(), mult.data(), &n, &np1, &nu, idx.data());
}

void fuzz_stand(Bytes& in)
{
    // n exceeds nu by 0 to 3, so the column stride can differ from the row count in nu. proj gets
    // only nu elements.
    int nu = in.size(30), n = nu + in.size(3), np = in.size(5), np1 = np + 1;
    double eps = in.byte() < 200 ? 1e-6 : in.real();
    D xu = in.reals(times(n, np)), proj(at_least(nu)), xloc(at_least(np)), xscale(at_least(np));
    stand_(&n, &nu, &np, &np1, xu.data(), proj.data(), &eps, xloc.data(), xscale.data());
}

void fuzz_findq(Bytes& in)
{
    // Mostly k lies in 1 to n; otherwise it may be zero, negative or beyond n. The inner
    // conditional keeps small()'s range valid when n is 0.
    int n = in.size(40), k = in.byte() < 200 ? in.small(1, n > 0 ? n : 1) : in.integer();
    D v = in.reals(at_least(n));
    findq_(v.data(), &n, &k);
}

// The search's arrays for dep_ and rdepth_, in the extents of their tables.
struct Search {
    int n, nu, np, ndir;
    D xu, work, proj, evec, eval, cov, xmean, xscale, dir, tval;
    I mult, jsamp, isign, isignc, stklo, stkhi, iresp, iwt, nposg, ntotg, idx, ncum0, ncum1;
    explicit Search(Bytes& in)
    {
        nu = in.size(40);
        n = nu + in.size(3);
        np = in.size(5);
        ndir = in.small(0, 40);
        size_t k = at_least(np), nn = at_least(n);
        xu = in.reals(times(n, np + 1));
        // With edges on, mult can also hold zero, negative values and the largest int.
        mult = in.ints(nn, 1, 4, true);
        isign = in.ints(nn, -1, 1, true);
        xscale = in.reals(k);
        // The double and int vectors need separate loops, because a braced list must have a single
        // element type.
        for (auto* v : {&work, &eval, &xmean, &dir}) v->assign(k, 0.0);
        for (auto* v : {&evec, &cov}) v->assign(k * k, 0.0);
        for (auto* v : {&proj, &tval}) v->assign(nn, 0.0);
        jsamp.assign(k, 0);
        for (auto* v : {&isignc, &stklo, &stkhi, &iresp, &iwt, &nposg, &ntotg, &idx, &ncum0, &ncum1})
            v->assign(nn, 0);
    }
};

void fuzz_dep(Bytes& in)
{
    Search s(in);
    int np1 = s.np + 1, nbest = 0, nsin = 0;
    double eps = 1e-6;
    dep_(&s.n, &s.nu, &s.np, &np1, &s.ndir, s.xu.data(), s.mult.data(), s.jsamp.data(),
         s.work.data(), s.isign.data(), s.isignc.data(), s.proj.data(), s.evec.data(),
         s.eval.data(), s.cov.data(), s.xmean.data(), &eps, &nbest, &nsin, s.xscale.data(),
         s.dir.data(), s.stklo.data(), s.stkhi.data(), s.tval.data(), s.iresp.data(),
         s.iwt.data(), s.nposg.data(), s.ntotg.data(), s.idx.data(), s.ncum0.data(),
         s.ncum1.data());
}

void fuzz_rdepth(Bytes& in)
{
    Search s(in);
    int np1 = 0, npcur = s.np, nbest = 0, nsin = 0;
    double eps = 1e-6;
    // The arguments are ordered differently from dep_: jsamp follows proj here, but precedes work
    // there. Many share a pointer type, so the compiler would not notice a swap.
    rdepth_(&s.n, &s.nu, &s.np, &np1, &npcur, &s.ndir, s.xu.data(), s.mult.data(), s.work.data(),
            s.isign.data(), s.isignc.data(), s.proj.data(), s.jsamp.data(), &eps, s.evec.data(),
            s.eval.data(), s.cov.data(), s.xmean.data(), &nbest, &nsin, s.xscale.data(),
            s.dir.data(), s.stklo.data(), s.stkhi.data(), s.tval.data(), s.iresp.data(),
            s.iwt.data(), s.nposg.data(), s.ntotg.data(), s.idx.data(), s.ncum0.data(),
            s.ncum1.data());
}

// Counts halvings: 80 goes 40, 20, 10, 5, 2, 1 and gives 6. For n of 0 or 1 the result is still 1.
int stack_extent(int n)
{
    int k = 0;
    while (n > 1) {
        n /= 2;
        ++k;
    }
    return k > 1 ? k : 1;  // max(1, floor(log2 n))
}

void fuzz_sortm(Bytes& in, bool three)
{
    int nu = in.size(80), n = nu;
    D key = in.reals(at_least(nu));
    // c2 and c3 are copies rather than new draws, so both sort targets read the same bytes from a
    // given input.
    I c1 = in.ints(at_least(nu), 0, 9), c2 = c1, c3 = c1, lo(stack_extent(nu)), hi(stack_extent(nu));
    if (three)
        sortm_(key.data(), c1.data(), c2.data(), c3.data(), &n, &nu, lo.data(), hi.data());
    else
        sort_(key.data(), c1.data(), &n, &nu, lo.data(), hi.data());
}

void fuzz_aggreg(Bytes& in)
{
    int nu = in.size(60), n = nu + in.size(2), ngroup = 0;
    D proj = in.reals(at_least(n)), tval(at_least(n));
    I iresp = in.ints(at_least(n), 0, 1, true), iwt = in.ints(at_least(n), 1, 5, true),
      nposg(at_least(n)), ntotg(at_least(n));
    aggreg_(proj.data(), iresp.data(), iwt.data(), &n, &nu, tval.data(), nposg.data(), ntotg.data(),
            &ngroup);
}

void fuzz_nsep(Bytes& in)
{
    int ngroup = in.size(60), n = ngroup + in.size(2), nmin = 0;
    // The two arrays are drawn independently, so npos may exceed ntot within a group.
    I npos = in.ints(at_least(n), 0, 5, true), ntot = in.ints(at_least(n), 0, 9, true),
      c0(at_least(n)), c1(at_least(n));
    nsep_(&n, npos.data(), ntot.data(), &ngroup, &nmin, c0.data(), c1.data());
}

void fuzz_eigen(Bytes& in)
{
    // Usually n is at most nm; the other draws allow a negative n or one larger than nm. cols
    // turns the negative case into zero columns.
    int nm = in.size(8), n = in.byte() < 220 ? in.size(nm) : in.small(-2, 10), ierr = 0;
    int cols = n > 0 ? n : 0;
    D a = in.reals(times(nm, cols)), w(at_least(n)), z(times(nm, cols)), fv1(at_least(n));
    if (in.byte() < 64)  // a and z the same array
        eigen_(&nm, &n, a.data(), w.data(), a.data(), fv1.data(), &ierr);
    else
        eigen_(&nm, &n, a.data(), w.data(), z.data(), fv1.data(), &ierr);
}

void fuzz_tql2(Bytes& in)
{
    int n = in.size(8), nm = n + in.size(2), ierr = 0;
    D d = in.reals(at_least(n)), e = in.reals(at_least(n)), z = in.reals(times(nm, n));
    tql2_(&nm, &n, d.data(), e.data(), z.data(), &ierr);
}

void fuzz_vert(Bytes& in)
{
    // lda is never below nord, and nord can be -1 or 0. ipiv has nord - 1 entries, hence none for
    // nord up to 1.
    int nord = in.small(-1, 7), lda = (nord > 0 ? nord : 0) + in.size(2), istat = 0;
    D a = in.reals(times(lda, nord));
    I ipiv(nord > 1 ? nord - 1 : 0);
    vert_(a.data(), &lda, &nord, ipiv.data(), &istat);
}

void fuzz_reduce(Bytes& in)
{
    int nu = in.size(30), n = nu + in.size(2), np = in.size(5), npold = np + 1, istat = 0;
    if (in.byte() < 16) npold = in.small(0, 7);  // NPOLD not matching NP
    // The extents follow npold, not np, except for work. With np = 5 and npold = 6, xu has 7
    // columns, evec 36 elements and jsamp 5.
    D xu = in.reals(times(n, npold + 1)), work(at_least(np)), evec = in.reals(times(npold, npold));
    I jsamp(npold > 1 ? npold - 1 : 0);
    reduce_(&n, &nu, &np, &npold, xu.data(), work.data(), evec.data(), jsamp.data(), &istat);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    // A number outside 0 to 13 matches no case, so the run does nothing and returns 0.
    switch (FUZZ_TARGET) {
    case 0: fuzz_quorv(in); break;
    case 1: fuzz_count(in); break;
    case 2: fuzz_stand(in); break;
    case 3: fuzz_findq(in); break;
    case 4: fuzz_dep(in); break;
    case 5: fuzz_rdepth(in); break;
    case 6: fuzz_sortm(in, true); break;
    case 7: fuzz_sortm(in, false); break;
    case 8: fuzz_aggreg(in); break;
    case 9: fuzz_nsep(in); break;
    case 10: fuzz_eigen(in); break;
    case 11: fuzz_tql2(in); break;
    case 12: fuzz_vert(in); break;
    case 13: fuzz_reduce(in); break;
    }
    return 0;
}
