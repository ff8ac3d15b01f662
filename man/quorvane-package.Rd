\name{quorvane-package}
\alias{quorvane-package}
\alias{quorvane}
\docType{package}
\title{How Far Two Classes Are from Linear Separation}
\description{
  The package estimates the smallest number of observations that must be
  removed before a hyperplane in predictor space separates two classes
  completely. Its compiled routines are reachable by name with
  \code{.Fortran()}, for example \code{.Fortran("sortm", ..., PACKAGE = "quorvane")}.
  The two routines that return a double are reached through \code{.C()}
  wrappers: \code{.C("quorvane_pythag", a, b, result = 0)} and
  \code{.C("quorvane_findq", values, n, k, result = 0)}.
}
\examples{
r <- .Fortran("sort", PROJ = c(3, 1, 2), IDX = 1:3, N = 3L, NU = 3L,
              ISTKLO = integer(3), ISTKHI = integer(3), PACKAGE = "quorvane")
r$PROJ
r$IDX
}
\keyword{package}
