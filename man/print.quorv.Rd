\name{print.quorv}
\alias{print.quorv}
\alias{summary.quorv}
\alias{print.summary.quorv}
\alias{plot.quorv}
\title{Print, summarise and plot a separation count}
\description{
  \code{print()} leads with the verdict: whether the maximum-likelihood
  estimate exists, and if not the kind of separation and the coefficients
  that diverge, then the predictors that alone separate, the count (how many
  observations must go, as a share of all) with what is proven of it
  ("proven the least", or the interval the least lies in), one next step,
  and notes (time limit, dropped columns, capped draws, missing values); in
  about ten lines. \code{summary()} gives the proofs: the certificate of the
  verdict, how the count was found, what proves its lower end; and the
  observations on the wrong side, the retained and dropped columns with their locations
  and scales, the search's bookkeeping and the direction. \code{plot()} shows
  the observations projected on the best direction against their class, the
  threshold as a dashed line, the observations on the wrong side circled and
  those of the groups proving the lower bound (\code{$lower_certificates})
  marked with triangles.
}
\usage{
\method{print}{quorv}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{summary}{quorv}(object, ...)

\method{print}{summary.quorv}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{plot}{quorv}(x, jitter = 0.08, main = NULL, ...)
}
\arguments{
  \item{x, object}{a result of \code{\link{quorv}}.}
  \item{digits}{significant digits of the numbers shown (as for
    \code{print.glm}): the direction and the columns' locations and scales
    of the summary, seconds; the share of the observations has
    \code{digits - 3} decimals (one by default).}
  \item{jitter}{vertical spread of the points within a class.}
  \item{main}{the plot's title; by default the count.}
  \item{\dots}{further graphical arguments for \code{plot()} (\code{xlab},
    \code{ylim}, \code{col}, ...); they replace the plot's own; ignored by
    the other methods.}
}
\value{\code{x} or \code{object}, invisibly; \code{summary()} returns an object of
  class \code{"summary.quorv"}.}
\examples{
r <- quorv(am ~ wt + hp, data = mtcars)
summary(r)
plot(r)
}
\keyword{hplot}
