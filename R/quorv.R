
quorv <- function(x, ...) UseMethod("quorv")

quorv.default <- function(x, y, theta, ndir = 1000L, threads = getOption("quorvane.threads", 1L),
                          directions = NULL, refine = TRUE, certificate = TRUE,
                          time_limit = getOption("quorvane.time_limit", 5), ...) {
  check_dots(...)
  response <- if (missing(y)) "y" else deparse1(substitute(y))
  x <- check_predictors(x, "x")
  if (missing(y)) stop_arg("`y` is missing: give the response, one value per row of `x`.")
  r <- classify(y, x, if (!missing(theta)) theta, "y", response)
  fit_separation(x, r$y, r$theta, check_ndir(ndir, "ndir"), check_threads(threads), r$classes,
                 match.call(), check_directions(directions, ncol(x)), check_flag(refine, "refine"),
                 check_flag(certificate, "certificate"),
                 time_limit = check_time_limit(time_limit))
}

quorv.formula <- function(x, data = environment(x), theta, ndir = 1000L,
                          threads = getOption("quorvane.threads", 1L), directions = NULL,
                          refine = TRUE, certificate = TRUE,
                          time_limit = getOption("quorvane.time_limit", 5), ...) {
  check_dots(...)
  mf <- stats::model.frame(x, data, na.action = stats::na.pass)
  y <- stats::model.response(mf)
  if (is.null(y)) stop_arg("`x` has no response: write the formula as y ~ x1 + x2.")
  arg <- "the response of the formula"
  if (anyNA(y)) stop_arg(arg, " has ", sum(is.na(y)), " missing value(s).")
  mm <- check_predictors(predictor_matrix(attr(mf, "terms"), mf), "the predictors of the formula")
  r <- classify(y, mm, if (!missing(theta)) theta, arg, deparse1(x[[2L]]))
  fit_separation(mm, r$y, r$theta, check_ndir(ndir, "ndir"), check_threads(threads), r$classes,
                 match.call(), check_directions(directions, ncol(mm)),
                 check_flag(refine, "refine"), check_flag(certificate, "certificate"),
                 time_limit = check_time_limit(time_limit))
}

# Without theta the two classes are the two values of a binary response, with
# theta = 0 slopes and intercept 0.5 on its 0/1 coding; with theta they are
# the signs of the residuals of a numeric response.
classify <- function(y, x, theta, arg, response) {
  if (is.null(theta)) {
    b <- check_binary(y, nrow(x), arg)
    return(list(y = b$y, theta = c(rep(0, ncol(x)), 0.5),
                classes = class_labels(b$labels, response)))
  }
  list(y = check_response(y, nrow(x), arg), theta = check_theta(theta, ncol(x), "theta"),
       classes = NULL)
}

quorv.glm <- function(x, ndir = 1000L, threads = getOption("quorvane.threads", 1L),
                      directions = NULL, refine = TRUE, certificate = TRUE,
                      time_limit = getOption("quorvane.time_limit", 5), ...) {
  check_dots(...)
  fam <- stats::family(x)$family
  if (!fam %in% c("binomial", "quasibinomial"))
    stop_arg("`x` must be a binary-response glm (family binomial), not family ", fam, ".")
  y <- x$y
  if (!all(y %in% c(0, 1)))
    stop_arg("`x` must have a 0/1 response; its response holds proportions. Refit it with ",
             "one row per observation.")
  w <- stats::weights(x, type = "prior")
  if (!all(w == 1))
    stop_arg("`x` has prior weights other than 1; refit it with one row per observation.")
  mm <- predictor_matrix(stats::terms(x), stats::model.frame(x))
  mm <- check_predictors(mm, "the predictors of `x`")
  b <- check_binary(y, nrow(mm), "the response of `x`")
  resp <- stats::model.response(stats::model.frame(x))
  classes <- if (is.factor(resp)) levels(droplevels(resp))
               else class_labels(b$labels, deparse1(stats::formula(x)[[2L]]))
  coefs <- stats::coef(x)[colnames(mm)]
  fit_separation(mm, b$y, c(rep(0, ncol(mm)), 0.5), check_ndir(ndir, "ndir"),
                 check_threads(threads), classes, match.call(),
                 check_directions(directions, ncol(mm)), check_flag(refine, "refine"),
                 check_flag(certificate, "certificate"), model_coef = unname(coefs),
                 time_limit = check_time_limit(time_limit))
}

# Class names for the print: factor levels as they are, 0/1 and logical
# values with the response's name.
class_labels <- function(labels, response) {
  if (all(labels %in% c("0", "1", "FALSE", "TRUE"))) paste(response, "=", labels) else labels
}

check_dots <- function(...) {
  if (...length()) {
    nm <- names(list(...))
    stop_arg("unused argument(s): ", paste(ifelse(nzchar(nm %||% ""), nm, "<unnamed>"),
                                            collapse = ", "))
  }
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The model matrix without its intercept column: factors expand to indicators.
predictor_matrix <- function(terms, mf) {
  mm <- stats::model.matrix(terms, mf)
  keep <- colnames(mm) != "(Intercept)"
  mm <- mm[, keep, drop = FALSE]
  attr(mm, "assign") <- NULL
  attr(mm, "contrasts") <- NULL
  mm
}

# Runs the search on checked arguments and turns its arrays into the result.
fit_separation <- function(x, y, theta, ndir, threads, classes, call, directions = NULL,
                           refine = FALSE, certificate = FALSE, model_coef = NULL,
                           time_limit = 0) {
  force(time_limit)  # its check, before any work
  n <- nrow(x); p <- ncol(x)
  names_all <- predictor_names(x)
  u <- to_routine_units(x, y, theta, binary = !is.null(classes))
  raw <- .Call(C_quorvane_separation, u$x, u$y, u$theta, ndir, FALSE, threads, interactive(),
               FALSE)
  if (is.null(raw))
    stop(structure(class = c("interrupt", "condition"),
                   list(message = "quorv() was interrupted", call = NULL)))
  kept <- raw$np
  if (kept == 0L)
    stop_arg("no predictor column varies: every column of the predictors is constant ",
             "over the distinct rows, so no hyperplane can be formed.")
  nu <- raw$nu
  kept_idx <- raw$kept[seq_len(kept)]
  names_kept <- names_all[kept_idx]
  row_of <- raw$owner                      # distinct row of each observation
  sign_row <- raw$sign[seq_len(nu)]
  class01 <- as.integer(sign_row[row_of] == 1L)
  reductions <- kept - raw$np_final
  found <- raw$recount >= 0L
  if (found && raw$recount != raw$count)
    stop("internal error: the recount along the best direction (", raw$recount,
         ") differs from the search's count (", raw$count, ")")
  sides <- if (found) {
    line_sides(raw$projection[seq_len(nu)], raw$group[seq_len(nu)], raw$cut_after,
               raw$ones_above, sign_row == 1L, row_of)
  } else {
    list(wrong_side = rep(NA, n), projection = raw$projection[row_of], threshold = NA_real_,
         class_one_above = raw$ones_above)
  }
  # back in the units of the data (exact: powers of two)
  direction <- times_pow2(raw$direction[seq_len(raw$np_final)],
                          u$ex[kept_idx[seq_len(raw$np_final)]])
  names(direction) <- if (reductions == 0L) names_kept else paste0("z", seq_along(direction))
  fit <- structure(list(
    count = raw$count,
    n = n,
    direction = direction,
    direction_found = found,
    degenerate_subsets = raw$degenerate,
    too_few_rows = nu >= 2L && nu < kept,   # no subset of `kept` distinct rows to draw
    subsets = raw$ndir,
    kept = names_kept,
    dropped = names_all[-kept_idx],
    location = stats::setNames(times_pow2(raw$location[seq_len(kept)], -u$ex[kept_idx]),
                               names_kept),
    scale = stats::setNames(times_pow2(raw$scale[seq_len(kept)], -u$ex[kept_idx]), names_kept),
    distinct_rows = nu,
    multiplicity = raw$mult[seq_len(nu)],
    row = row_of,
    reductions = reductions,
    dimension = raw$np_final,
    wrong_side = sides$wrong_side,
    projection = sides$projection,
    threshold = sides$threshold,
    class_one_above = sides$class_one_above,
    class = class01,
    classes = classes,
    theta = theta,
    call = call
  ), class = "quorv")
  fit$search <- fit[c("count", "direction", "wrong_side", "projection", "threshold",
                      "class_one_above")]
  fit$found_by <- "search"
  fit$verdict <- list(verdict = if (found && fit$count == 0L) "complete" else "not checked",
                      reason = "not asked for")
  fit$lower <- if (found && fit$count == 0L) 0L else NA_integer_
  fit$lower_certificates <- list()
  fit$exact <- list(status = "not run", seconds = 0, subsets = list())
  if (!is.null(directions) || refine || certificate)
    fit <- apply_refinement(fit, u, kept_idx, directions, model_coef, refine, certificate,
                            names_all, time_limit)
  if (fit$count == 0L) fit$lower <- 0L
  fit$upper <- fit$count
  fit
}

# The best candidate, when one beats the search, becomes the answer; the
# search's own result stays in $search.
apply_refinement <- function(fit, u, kept_idx, directions, model_coef, refine, certificate,
                             names_all, time_limit) {
  r <- refine_fit(fit, u, kept_idx, directions, model_coef, refine, certificate, time_limit)
  fit$candidates <- r$tried
  v <- r$verdict
  fit$verdict <- list(verdict = v$verdict, reason = v$reason)
  if (v$verdict == "quasi-complete") {
    fit$verdict$on_hyperplane <- v$on_hyperplane[fit$row]
    fit$verdict$exact <- v$exact
    fit$verdict$diverging <- diverging_coefficients(v$direction, fit, names_all)
  }
  if (v$verdict == "overlap") fit$verdict$weights <- v$weights
  if (!is.null(r$bounds)) {
    first <- match(seq_len(fit$distinct_rows), fit$row)   # an observation of each row
    fit$lower <- max(r$bounds$lower, r$exact$lower %||% 0L)
    fit$lower_certificates <- lapply(r$bounds$certificates, function(cert)
      list(rows = first[cert$rows], weights = cert$weights, times = cert$times,
           distance = cert$distance))
  }
  fit$exact <- list(status = r$exact$status, seconds = r$exact$seconds %||% 0,
                    subsets = lapply(r$exact$subsets, function(s) first[s]))
  b <- r$best
  if (!is.null(b)) {
    fit$count <- b$count
    fit$direction <- stats::setNames(b$v / fit$scale, fit$kept)
    fit$direction_found <- TRUE
    fit[c("wrong_side", "projection", "threshold", "class_one_above")] <-
      b$sides[c("wrong_side", "projection", "threshold", "class_one_above")]
    fit$found_by <- b$found_by
  }
  fit
}

# What a line of distinct rows says of the observations: which lie on the
# wrong side of its threshold, their projections and the threshold's value.
# With class 1 expected above the threshold, a row is wrong when it lies below
# and is of class 1, or above and of class 0; the other way round otherwise.
line_sides <- function(line, group, cut_after, ones_above, class1, row_of) {
  wrong_row <- ((group <= cut_after) == class1) == ones_above
  list(wrong_row = wrong_row, wrong_side = wrong_row[row_of], projection = line[row_of],
       threshold = cut_value(line, group, cut_after), class_one_above = ones_above)
}

# A threshold value halfway between the groups on either side of the cut;
# beyond the ends when every row lies on one side.
cut_value <- function(line, group, after) {
  span <- diff(range(line))
  if (after < 1L) return(min(line) - 0.05 * max(span, 1))
  (max(line[group <= after]) + min(line[group > after])) / 2
}
