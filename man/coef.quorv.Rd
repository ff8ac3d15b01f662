\name{coef.quorv}
\alias{coef.quorv}
\alias{nobs.quorv}
\alias{format.quorv}
\alias{as.data.frame.quorv}
\alias{formula.quorv}
\alias{update.quorv}
\alias{wrong_side}
\alias{fitted.quorv}
\alias{residuals.quorv}
\title{The separating hyperplane and the usual generics for a separation count}
\description{
  \code{coef()} gives the best hyperplane in the data's units: an intercept
  and one coefficient per predictor column (0 for a column dropped as
  constant), signed so that the model matrix times the coefficients is
  positive on the class-1 side; the observations on the wrong side
  (\code{$wrong_side}) are exactly those on the other side. \code{nobs()} is
  the number of observations, \code{format()} a one-line summary,
  \code{as.data.frame()} one row per case (name, class, weight, projection,
  wrong side), and under \code{na.action = na.exclude} a row of \code{NA}
  (named) for each row of the data left out, in its place.
  \code{wrong_side(x)} gives one logical per row of the data: whether an
  observation of the row lies on the wrong side of the hyperplane, named by
  the row names, \code{NA} for a row that \code{na.exclude} left out; use
  it to name or pick rows of the data (\code{$wrong_side} is one per case:
  it does not line up with the data under \code{na.exclude}, nor with
  aggregated binomial rows, each two cases). \code{fitted()} and
  \code{residuals()} stop with an error that says what to use instead:
  \code{quorv()} fits no probabilities. \code{formula()} and \code{update()} work as for other
  models; \code{update(r, . ~ . + x3)} refits with a changed formula.
  When the \pkg{generics} package is loaded (as \pkg{broom} loads it),
  \code{tidy()} gives the coefficients as a data frame (\code{term},
  \code{estimate}) and \code{glance()} one row: \code{nobs}, \code{count},
  \code{lower}, \code{upper}, \code{verdict}, \code{exact_status},
  \code{found_by}, \code{distinct_rows}, \code{directions}; and
  \code{augment(x, data = NULL)} one row per row of the data used:
  \code{.rownames}, or the columns of \code{data} when given (the data the
  result was fitted on, its rows as below), \code{.class}, \code{.fitted}
  (the model matrix times \code{coef()}: positive on the class-1 side),
  \code{.wrong_side}, \code{.on_hyperplane} (on the separating hyperplane
  of a quasi-complete verdict) and \code{.in_group} (in a group of the
  lower bound's proof). Under \code{na.action = na.exclude} it has a row of
  \code{NA} for each row left out, in its place, as \code{augment()} of a
  \code{glm} has, so that it lines up with the data. A binomial row of
  successes and failures has no single class: its \code{.class} is
  \code{NA} and its \code{.wrong_side} counts its observations on the wrong
  side.
}
\usage{
\method{coef}{quorv}(object, ...)

\method{nobs}{quorv}(object, ...)

\method{format}{quorv}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{as.data.frame}{quorv}(x, row.names = NULL, optional = FALSE, ...)

\method{formula}{quorv}(x, ...)

\method{update}{quorv}(object, formula., ..., evaluate = TRUE)

wrong_side(x)

\method{fitted}{quorv}(object, ...)

\method{residuals}{quorv}(object, ...)
}
\arguments{
  \item{object, x}{a result of \code{\link{quorv}}.}
  \item{digits}{for \code{format()}: the share of the observations is given
    with \code{digits - 3} decimals.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{formula.}{changes to the formula, as for \code{\link{update}}.}
  \item{evaluate}{whether to refit, or return the new call.}
  \item{\dots}{for \code{update()}, arguments of \code{quorv()} to change;
    ignored otherwise.}
}
\value{\code{coef()}: a named numeric vector (all \code{NA} when no
  direction was evaluated, or when a reduced direction could not be mapped
  back to the columns). \code{wrong_side()}: a named logical vector, one
  per row of the data. The others as their generics.}
\examples{
r <- quorv(am ~ wt + hp, data = mtcars)
b <- coef(r)
side <- drop(model.matrix(~ wt + hp, mtcars) \%*\% b) > 0
identical(unname(side != (mtcars$am == 1)), r$wrong_side)
nobs(r)
format(r)
head(as.data.frame(r))
which(wrong_side(r))
update(r, . ~ . + qsec)
}
