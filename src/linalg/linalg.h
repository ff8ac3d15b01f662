// Linear algebra: the real symmetric eigenproblem and the in-place inversion
// used by the dimension reduction.
#ifndef QUORVANE_LINALG_H
#define QUORVANE_LINALG_H

#include "../view.h"

namespace quorvane {

double pythag(double a, double b);

// a and z may be the same array; only the lower triangle of a is read.
void tred2(int n, Mat<const double> a, Vec<double> d, Vec<double> e, Mat<double> z);

// Returns ierr: 0, or the index of the eigenvalue that did not converge.
int tql2(int n, Vec<double> d, Vec<double> e, Mat<double> z);

// Returns ierr: 10 n when n > nm, else as tql2; a and z (the same storage
// allowed) have leading dimension nm.
int eigen(int nm, int n, Mat<const double> a, Vec<double> w, Mat<double> z, Vec<double> fv1);

// Inverts a (order nord) in place; false on a zero pivot.
bool vert(Mat<double> a, int nord, Vec<int> ipiv);

// Rewrites rows 1..nu of xu in the np coordinates left after a collapse along
// column 1 of evec (npold x npold, leading dimension npold). Inverts evec,
// sets istat = -1 when the inversion fails, and rewrites xu only when istat
// is not negative afterwards.
void reduce(int nu, int np, int npold, Mat<double> xu, Vec<double> work, Vec<double> evec,
            Vec<int> jsamp, int& istat);

} // namespace quorvane

#endif
