\name{quorvane_routine}
\alias{quorvane_routine}
\title{Call one of the library's routines with its arrays checked}
\description{
  The 17 routines of the library can be called with \code{.Fortran} and
  \code{.C}, but those cannot tell a routine how long an array is: an array
  shorter than its least extent makes the routine read or write outside it,
  which can crash R. \code{quorvane_routine()} takes every argument by name,
  converts it to the routine's type (32-bit integer or double; whole
  numbers only for integers), checks that every array holds at least its
  least extent (computed from the scalar arguments as the routine's
  contract states) and that a leading dimension holds its rows, and only
  then calls the routine. It returns what \code{.Fortran} returns: the
  list of arguments after the call. For \code{pythag} it returns the value,
  for \code{findq} the reordered \code{values} and the \code{result}.
}
\usage{
quorvane_routine(.routine, ...)
}
\arguments{
  \item{.routine}{the routine's name, with or without its trailing
    underscore: one of \code{quorv}, \code{count}, \code{stand},
    \code{rdepth}, \code{dep}, \code{randm}, \code{sortm}, \code{sort},
    \code{aggreg}, \code{nsep}, \code{eigen}, \code{tred2}, \code{tql2},
    \code{reduce}, \code{vert}, \code{pythag}, \code{findq}.}
  \item{\dots}{every argument of the routine, by its name (as in the
    package's README and \code{src/exports.h}).}
}
\value{The list of arguments after the call (see above).}
\examples{
r <- quorvane_routine("sortm", PROJ = c(3, 1, 2), IRESP = 1:3, IWT = 4:6, IDX = 7:9,
                      N = 3, NU = 3, ISTKLO = integer(1), ISTKHI = integer(1))
r$PROJ
quorvane_routine("pythag", a = 3, b = 4)
try(quorvane_routine("vert", AMAT = diag(3), LDA = 3, NORD = 3, IPIV = integer(1),
                     ISTAT = 0))
}
