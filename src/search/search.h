// Separation search: driver, direction search, generator, ordering, tie
// groups and the count along one line.
#ifndef QUORVANE_SEARCH_H
#define QUORVANE_SEARCH_H

#include "../view.h"

namespace quorvane {

// The generator: next state and state / 65536.
void randm(int& seed, double& u);
// A row number in 1..nu drawn from the generator.
int draw_row(int& seed, int nu);

void sortm(Vec<double> key, Vec<int> c1, Vec<int> c2, Vec<int> c3, int n, Vec<int> stklo,
           Vec<int> stkhi);
void sort(Vec<double> key, Vec<int> c1, int n, Vec<int> stklo, Vec<int> stkhi);

// Tie groups of the ordered line; returns their number.
int aggreg(Vec<const double> proj, Vec<const int> iresp, Vec<const int> iwt, int nu,
           Vec<double> tval, Vec<int> nposg, Vec<int> ntotg);
// Smallest wrong-side count over the groups, both orientations.
int nsep(Vec<const int> nposg, Vec<const int> ntotg, int ngroup, Vec<int> ncum0,
         Vec<int> ncum1);

// The arrays that the driver and the search share, all owned by the caller.
// xu has leading dimension n; evec and cov take the working dimension.
struct SearchArrays {
    index_t n;
    double* xu;
    const int* mult;
    int* jsamp;
    double* work;
    const int* isign;
    int* isignc;
    double* proj;
    double* evec;
    double* eval;
    double* cov;
    double* xmean;
    const double* xscale;
    double* dir;
    int* istklo;
    int* istkhi;
    double* tval;
    int* iresp;
    int* iwt;
    int* nposg;
    int* ntotg;
    int* idx;
    int* ncum0;
    int* ncum1;
};

// Told of every improvement of a pass, and of the start of every pass; the
// exported routines pass none.
struct SearchObserver {
    virtual void pass_started(int npcur) = 0;
    virtual void improved(const double* direction, int np, int count) = 0;
    virtual ~SearchObserver() = default;
};

void dep(const SearchArrays& s, int nu, int np, int ndir, double eps, int& nbest, int& nsin,
         SearchObserver* observer = nullptr);

void rdepth(const SearchArrays& s, int nu, int np, int& np1, int& npcur, int& ndir, double eps,
            int& nbest, int& nsin, SearchObserver* observer = nullptr);

} // namespace quorvane

#endif
