\name{quorv_separation}
\alias{quorv_separation}
\alias{quorv.quorv_glm}
\alias{print.quorv_glm}
\alias{summary.quorv_glm}
\title{A separation check as a glm fitting method}
\description{
  \code{glm(..., family = binomial, method = "quorv_separation")} checks the
  model \code{glm} would fit for separation instead of fitting it, and
  \code{update(fit, method = "quorv_separation")} checks a fitted binomial
  \code{glm} in one step. The answer is \code{\link{quorv}}'s on exactly
  that model: the same model matrix (factors, interactions, no intercept),
  the response in any form \code{glm} takes for a binomial family (0/1,
  logical, factor, \code{cbind(successes, failures)}, proportions with the
  trials as weights), the prior weights; an offset cannot change separation
  and is not used.
}
\usage{
quorv_separation(x, y, weights = NULL, start = NULL, etastart = NULL,
                 mustart = NULL, offset = NULL, family = stats::binomial(),
                 control = list(), intercept = TRUE, singular.ok = TRUE)
}
\arguments{
  \item{x, y, weights, offset, family, intercept}{as \code{glm} hands them
    to its fitting method (\code{\link{glm.fit}}'s arguments).}
  \item{start, etastart, mustart, control, singular.ok}{taken, as
    \code{glm.fit} takes them, and not used: nothing is fitted. The search
    takes its defaults and the options \code{quorvane.threads},
    \code{quorvane.time_limit} and \code{quorvane.effort}; call \code{quorv()} on a fitted glm to set
    other arguments.}
}
\value{
  An object of class \code{c("quorv_glm", "glm", "lm")}, as \code{glm}
  builds it around the method's list: \code{$separation}, the
  \code{\link{quorv}} result (also what \code{quorv()} of the object
  returns, its classes named by the response), and
  \code{$coefficients}: \code{+Inf} or \code{-Inf} for a coefficient that
  diverges under complete or quasi-complete separation, 0 for one that
  stays finite (every coefficient, when the classes overlap), \code{NA}
  for an aliased one or when the verdict was not checked. \code{print()}
  shows the call, the answer and these coefficients; \code{summary()} is
  that of the answer. The other methods for \code{glm} objects do not
  apply: there is no fit.
}
\seealso{\code{\link{quorv}}, \code{\link{glm}}.}
\examples{
glm(am ~ wt + hp, family = binomial, data = mtcars, method = "quorv_separation")
fit <- suppressWarnings(glm(vs ~ mpg + am, family = binomial, data = mtcars))
coef(update(fit, method = "quorv_separation"))
}
