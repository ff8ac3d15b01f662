// Tie groups along an ordered line and the smallest weighted number of rows
// on the wrong side of a threshold.
#include "../fp_strict.h"

#include <cmath>

#include "../exports.h"
#include "search.h"

namespace quorvane {

int aggreg(Vec<const double> proj, Vec<const int> iresp, Vec<const int> iwt, int nu,
           Vec<double> tval, Vec<int> nposg, Vec<int> ntotg, Vec<int> group_of)
{
    if (nu < 1) return 0;
    int g = 1;
    if (group_of.base) group_of(1) = 1;
    tval(1) = proj(1);
    nposg(1) = mul32(iresp(1), iwt(1));
    ntotg(1) = iwt(1);
    for (int k = 2; k <= nu; ++k) {
        // neighbours within 1e-6 join the group; a NaN opens a new one
        if (std::fabs(proj(k) - proj(k - 1)) <= 1e-6) {
            nposg(g) = add32(nposg(g), mul32(iresp(k), iwt(k)));
            ntotg(g) = add32(ntotg(g), iwt(k));
        } else {
            ++g;
            tval(g) = proj(k);
            nposg(g) = mul32(iresp(k), iwt(k));
            ntotg(g) = iwt(k);
        }
        if (group_of.base) group_of(k) = g;
    }
    return g;
}

namespace {

// Beyond either end of the line every row lies on one side, and the smaller
// class is on the wrong one; with equal weights label 1 is taken above.
bool ones_above_at_the_ends(int t0, int t1) { return t0 <= t1; }

} // namespace

int nsep(Vec<const int> nposg, Vec<const int> ntotg, int ngroup, Vec<int> ncum0,
         Vec<int> ncum1, Cut* cut)
{
    Cut best{0, true};
    if (cut) *cut = best;
    if (ngroup < 1) return 0;
    ncum0(1) = sub32(ntotg(1), nposg(1));
    ncum1(1) = nposg(1);
    if (ngroup == 1) {
        if (cut) cut->ones_above = ones_above_at_the_ends(ncum0(1), ncum1(1));
        return ncum1(1) < ncum0(1) ? ncum1(1) : ncum0(1);
    }
    for (int g = 2; g <= ngroup; ++g) {
        ncum0(g) = add32(ncum0(g - 1), sub32(ntotg(g), nposg(g)));
        ncum1(g) = add32(ncum1(g - 1), nposg(g));
    }
    int t0 = ncum0(ngroup), t1 = ncum1(ngroup);
    // beyond either end every row lies on one side: the smaller class is wrong
    int nmin = t0 < t1 ? t0 : t1;
    best.ones_above = ones_above_at_the_ends(t0, t1);
    for (int k = 1; k <= ngroup - 1; ++k) {
        int c0 = ncum0(k), c1 = ncum1(k);
        int ones_above = add32(c1, sub32(t0, c0));  // label 0 below, label 1 above
        int ones_below = add32(c0, sub32(t1, c1));  // label 1 below, label 0 above
        if (ones_above < nmin) {
            nmin = ones_above;
            best = Cut{k, true};
        }
        if (ones_below < nmin) {
            nmin = ones_below;
            best = Cut{k, false};
        }
    }
    if (cut) *cut = best;
    return nmin;
}

} // namespace quorvane

using namespace quorvane;

extern "C" {

void aggreg_(QUORVANE_PARAMETERS(aggreg))
{
    const index_t m = extent(*NU);
    *NGROUP = aggreg(vec(PROJ, m), vec(IRESP, m), vec(IWT, m), *NU, vec(TVAL, m), vec(NPOSG, m),
                     vec(NTOTG, m));
}

void nsep_(QUORVANE_PARAMETERS(nsep))
{
    const index_t m = extent(*NGROUP);
    *NMIN = nsep(vec(NPOSG, m), vec(NTOTG, m), *NGROUP, vec(NCUM0, m), vec(NCUM1, m));
}

} // extern "C"
