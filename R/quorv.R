quorv <- function(x, ...) UseMethod("quorv")

quorv.default <- function(x, y, theta, weights = NULL, subset = NULL, na.action, ndir = 1000L,
                          threads = getOption("quorvane.threads", 1L), cluster = NULL,
                          directions = NULL, refine = TRUE, certificate = TRUE,
                          time_limit = getOption("quorvane.time_limit", 60),
                          effort = getOption("quorvane.effort", 1), intercept = TRUE, ...) {
  check_dots(match.call(expand.dots = FALSE)$...)
  if (missing(x))
    stop_arg("`x` is missing: give the predictors and the response, quorv(x, y), a formula ",
             "with its data, quorv(y ~ x1 + x2, data), or a fitted binomial glm.")
  response <- if (missing(y)) "y" else deparse1(substitute(y))
  x <- check_predictor_type(x, "x")
  if (missing(y)) stop_arg("`y` is missing: give the response, one value per row of `x`.")
  if (is.data.frame(y) && ncol(y) == 1L) y <- y[[1L]]
  if (NROW(y) != nrow(x))
    stop_arg("`y` has ", NROW(y), " values but `x` has ", nrow(x), " rows.")
  if (!is.null(weights)) weights <- check_counts(weights, nrow(x), "weights")
  row_names <- rownames(x)
  na_action <- NULL
  # subset and na.action through a data frame, as model.frame does; complete
  # data without a subset need no copy
  if (!is.null(subset) || anyNA(x) || anyNA(y)) {
    frame <- data.frame(row.names = row_names %||% seq_len(nrow(x)))
    frame$y <- if (is.matrix(y)) I(y) else y
    frame$x <- I(x)
    if (!is.null(weights)) frame$w <- weights
    if (!is.null(subset)) frame <- frame[subset, , drop = FALSE]
    frame <- na_handler(if (missing(na.action)) NULL else na.action)(frame)
    x <- unclass(frame$x)
    y <- if (is.matrix(frame$y)) unclass(frame$y) else frame$y
    weights <- frame$w
    row_names <- rownames(frame)
    na_action <- attr(frame, "na.action")
  }
  settings <- quorv_settings(quorv_call(match.call()), ndir, missing(ndir), threads, cluster,
                             directions, refine, certificate, time_limit,
                             intercept = check_flag(intercept, "intercept"), effort = effort)
  fit_cases(x = x, y = y, weights = weights, theta = if (!missing(theta)) theta,
            settings = settings, arg = "y", response = response, na_action = na_action,
            row_names = row_names)
}

quorv.formula <- function(x, data = environment(x), theta, weights, subset, na.action, offset,
                          ndir = 1000L, threads = getOption("quorvane.threads", 1L),
                          cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
                          time_limit = getOption("quorvane.time_limit", 60),
                          effort = getOption("quorvane.effort", 1), ...) {
  check_dots(match.call(expand.dots = FALSE)$...)
  # the model frame as lm and glm build it: subset, weights, na.action and
  # offset evaluated in the data (an offset shifts every hyperplane alike,
  # so it cannot change separation: it is checked, not used)
  mf <- match.call(expand.dots = FALSE)
  mf <- mf[c(1L, match(c("x", "data", "subset", "weights", "na.action", "offset"), names(mf),
                       0L))]
  names(mf)[names(mf) == "x"] <- "formula"
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  mf <- eval(mf, parent.frame())
  y <- stats::model.response(mf)
  if (is.null(y)) stop_arg("`x` has no response: write the formula as y ~ x1 + x2.")
  mm <- predictor_matrix(attr(mf, "terms"), mf)
  settings <- quorv_settings(quorv_call(match.call()), ndir, missing(ndir), threads, cluster,
                             directions, refine, certificate, time_limit,
                             intercept = has_intercept(attr(mf, "terms")), effort = effort)
  fit <- fit_cases(x = mm, y = y, weights = stats::model.weights(mf),
                   theta = if (!missing(theta)) theta, settings = settings,
                   arg = "the response of the formula", response = deparse1(x[[2L]]),
                   na_action = attr(mf, "na.action"), row_names = rownames(mf))
  fit$terms <- attr(mf, "terms")
  fit
}

# A binomial glm, fitted in any of the ways glm takes binomial data: a 0/1,
# logical or factor response, cbind(successes, failures), or proportions
# with the numbers of trials as prior weights.
quorv.glm <- function(x, ndir = 1000L, threads = getOption("quorvane.threads", 1L),
                      cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
                      time_limit = getOption("quorvane.time_limit", 60),
                      effort = getOption("quorvane.effort", 1), offset = NULL, ...) {
  check_dots(match.call(expand.dots = FALSE)$...)   # offset, as glm's own, changes nothing
  fam <- stats::family(x)$family
  if (!fam %in% c("binomial", "quasibinomial"))
    stop_arg("`x` must be a binary-response glm (family binomial), not family ", fam, ".")
  mf <- stats::model.frame(x)
  mm <- predictor_matrix(stats::terms(x), mf)
  coefs <- stats::coef(x)[colnames(mm)]
  settings <- quorv_settings(quorv_call(match.call()), ndir, missing(ndir), threads, cluster,
                             directions, refine, certificate, time_limit,
                             model_coef = unname(coefs), intercept = has_intercept(stats::terms(x)),
                             effort = effort)
  fit <- fit_cases(x = mm, y = stats::model.response(mf), weights = stats::model.weights(mf),
                   theta = NULL, settings = settings, arg = "the response of `x`",
                   response = deparse1(stats::formula(x)[[2L]]), na_action = x$na.action,
                   row_names = rownames(mf))
  fit$terms <- stats::terms(x)
  fit$glm_call <- x$call   # update() refits the glm
  fit
}

# The call as the user would write it (quorv, not the method), for update().
quorv_call <- function(call) {
  call[[1L]] <- quote(quorv)
  call
}

# na.action as model.frame takes it: a function or its name; the option
# na.action when not given.
na_handler <- function(na.action) {
  f <- na.action %||% getOption("na.action") %||% "na.omit"
  if (is.character(f)) f <- get(f, mode = "function", envir = parent.frame(2L))
  if (!is.function(f)) stop_arg("`na.action` must be a function or the name of one.")
  f
}

# Arguments no method takes (their unevaluated expressions), named in the
# error without evaluating them.
check_dots <- function(dots) {
  if (length(dots)) {
    nm <- names(dots) %||% rep("", length(dots))
    stop_arg("unused argument(s): ", paste(ifelse(nzchar(nm), nm, "<unnamed>"), collapse = ", "))
  }
}

`%||%` <- function(a, b) if (is.null(a)) b else a

has_intercept <- function(terms) attr(terms, "intercept") == 1L

# The model matrix without its intercept column: factors expand to indicators.
predictor_matrix <- function(terms, mf) {
  mm <- stats::model.matrix(terms, mf)
  keep <- colnames(mm) != "(Intercept)"
  mm <- mm[, keep, drop = FALSE]
  attr(mm, "assign") <- NULL
  attr(mm, "contrasts") <- NULL
  mm
}
