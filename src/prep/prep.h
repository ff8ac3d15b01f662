// Entry and data preparation: merging of duplicate rows, robust
// standardisation of the predictor columns.
#ifndef QUORVANE_PREP_H
#define QUORVANE_PREP_H

#include "../view.h"

namespace quorvane {

// Merges the n rows of x into the distinct rows of xu; returns their number.
// When owner is given, owner(k) receives the distinct row of input row k.
int count(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1, Vec<int> idx,
          int* owner = nullptr);

double findq(Vec<double> values, int n, int k);
// Median of values(1..m), reordering them.
double median(Vec<double> values, int m);

void stand(int nu, int& np, Mat<double> xu, Vec<double> proj, double eps, Vec<double> xloc,
           Vec<double> xscale);

// Residual sign of each distinct row for the fit theta: -1, 0 or +1.
void residual_signs(Mat<const double> xu, int nu, int np, Vec<const double> theta, double eps,
                    Vec<int> isign);

} // namespace quorvane

#endif
