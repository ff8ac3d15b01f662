# A separation check inside glm(): glm(..., method = "quorv_separation"), or
# update(fit, method = "quorv_separation") on a fitted binomial glm. glm
# calls a method as it calls glm.fit, with the model matrix, the response
# as the model frame holds it (0/1, logical, factor, cbind(successes,
# failures), or proportions with the trials as weights), the prior weights
# and the offset; the answer is quorv()'s on exactly that model.
quorv_separation <- function(x, y, weights = NULL, start = NULL, etastart = NULL,
                             mustart = NULL, offset = NULL, family = stats::binomial(),
                             control = list(), intercept = TRUE, singular.ok = TRUE) {
  fam <- family$family
  if (!fam %in% c("binomial", "quasibinomial"))
    stop_arg("method \"quorv_separation\" checks binary-response models (family binomial), ",
             "not family ", fam, ".")
  predictors <- x[, colnames(x) != "(Intercept)", drop = FALSE]
  if (!ncol(predictors)) {
    # glm's own refit of the intercept alone, for the null deviance with an
    # offset: no predictor, nothing to separate
    return(list(converged = TRUE, deviance = NA_real_, class = "quorv_glm"))
  }
  w <- if (!is.null(weights) && !all(weights == 1)) weights
  settings <- quorv_settings(quote(glm(..., method = "quorv_separation")), ndir = 1000L,
                             ndir_default = TRUE, threads = getOption("quorvane.threads", 1L),
                             cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
                             time_limit = getOption("quorvane.time_limit", 60),
                             intercept = intercept)
  r <- fit_cases(x = predictors, y = y, weights = w, theta = NULL, settings = settings,
                 arg = "the response", response = "y", row_names = rownames(x))
  coefs <- switch(r$verdict$verdict,
                  complete = , "quasi-complete" = , overlap = r$verdict$diverging,
                  stats::setNames(rep(NA_real_, ncol(x)), colnames(x)))
  list(separation = r, coefficients = coefs[colnames(x)], converged = TRUE,
       family = family, prior.weights = weights, class = "quorv_glm")
}

# The answer of a glm fitted with method = "quorv_separation", its classes
# named by the model's response.
quorv.quorv_glm <- function(x, ...) {
  if (length(list(...))) stop_arg("this glm holds its separation answer already: call quorv() ",
                                  "on a glm fitted by glm.fit to change the arguments.")
  r <- x$separation
  response <- deparse1(stats::formula(x)[[2L]])
  r$classes <- sub("^y = ", paste0(response, " = "), r$classes)
  r$call <- x$call
  r
}

print.quorv_glm <- function(x, ...) {
  cat("\nCall:  ", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  if (is.null(x$separation)) return(invisible(x))
  print(quorv(x), ...)
  cat("\nCoefficients (+Inf or -Inf: they diverge; 0: finite; NA: aliased):\n")
  print(x$coefficients)
  invisible(x)
}

summary.quorv_glm <- function(object, ...) summary(quorv(object), ...)
