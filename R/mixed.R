# Mixed models (lme4's glmer, glmmTMB): the separation of the fixed-effects
# design. The random effects are not part of the hyperplane: a fixed effect
# that separates makes its coefficient run off whatever the random effects
# do, while a cluster whose observations all share one class drives its own
# random effect off, which the fixed-effects design does not show.

quorv.glmerMod <- function(x, ndir = 1000L, threads = getOption("quorvane.threads", 1L),
                           cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
                           time_limit = getOption("quorvane.time_limit", 60),
                           effort = getOption("quorvane.effort", 1), ...) {
  check_dots(match.call(expand.dots = FALSE)$...)
  fixed_effects_cases(x, lme4::fixef(x), stats::getCall(x),
                      quorv_settings(quorv_call(match.call()), ndir, missing(ndir), threads,
                                     cluster, directions, refine, certificate, time_limit,
                                     effort = effort))
}

quorv.glmmTMB <- function(x, ndir = 1000L, threads = getOption("quorvane.threads", 1L),
                          cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
                          time_limit = getOption("quorvane.time_limit", 60),
                          effort = getOption("quorvane.effort", 1), ...) {
  check_dots(match.call(expand.dots = FALSE)$...)
  fixed_effects_cases(x, glmmTMB::fixef(x)$cond, stats::getCall(x),
                      quorv_settings(quorv_call(match.call()), ndir, missing(ndir), threads,
                                     cluster, directions, refine, certificate, time_limit,
                                     effort = effort))
}

# The answer for the fixed-effects model matrix of a fitted mixed model x
# (its conditional model), its response and prior weights as the model
# frame holds them, the fixed effects `coefs` a candidate direction; update()
# refits the model (its call `model_call`); settings: the call's own.
fixed_effects_cases <- function(x, coefs, model_call, settings) {
  fam <- stats::family(x)$family
  if (!fam %in% c("binomial", "quasibinomial"))
    stop_arg("`x` must be a binary-response mixed model (family binomial), not family ", fam, ".")
  mf <- stats::model.frame(x)
  design <- stats::model.matrix(x)
  mm <- design[, colnames(design) != "(Intercept)", drop = FALSE]
  if (!ncol(mm)) stop_arg("`x` has no fixed effect besides the intercept: nothing can separate.")
  attr(mm, "assign") <- NULL
  attr(mm, "contrasts") <- NULL
  settings$model_coef <- unname(coefs[colnames(mm)])
  settings$intercept <- "(Intercept)" %in% colnames(design)
  fit <- fit_cases(x = mm, y = stats::model.response(mf), weights = stats::model.weights(mf),
                   theta = NULL, settings = settings, arg = "the response of `x`",
                   response = deparse1(stats::formula(x)[[2L]]),
                   na_action = attr(mf, "na.action"), row_names = rownames(mf))
  fit$terms <- stats::terms(stats::formula(x))
  fit$glm_call <- model_call
  fit
}
