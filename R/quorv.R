quorv <- function(x, ...) UseMethod("quorv")

quorv.default <- function(x, y, theta, weights = NULL, subset = NULL, na.action, ndir = 1000L,
                          threads = getOption("quorvane.threads", 1L), cluster = NULL,
                          directions = NULL, refine = TRUE, certificate = TRUE,
                          time_limit = getOption("quorvane.time_limit", 5), ...) {
  check_dots(match.call(expand.dots = FALSE)$...)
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
  fit_cases(x, y, weights, if (!missing(theta)) theta, "y", response, na_action, row_names,
            quorv_call(match.call()), ndir, threads, cluster, directions, refine, certificate,
            time_limit)
}

quorv.formula <- function(x, data = environment(x), theta, weights, subset, na.action,
                          ndir = 1000L, threads = getOption("quorvane.threads", 1L),
                          cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
                          time_limit = getOption("quorvane.time_limit", 5), ...) {
  check_dots(match.call(expand.dots = FALSE)$...)
  # the model frame as lm and glm build it: subset, weights and na.action
  # evaluated in the data
  mf <- match.call(expand.dots = FALSE)
  mf <- mf[c(1L, match(c("x", "data", "subset", "weights", "na.action"), names(mf), 0L))]
  names(mf)[names(mf) == "x"] <- "formula"
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  mf <- eval(mf, parent.frame())
  y <- stats::model.response(mf)
  if (is.null(y)) stop_arg("`x` has no response: write the formula as y ~ x1 + x2.")
  mm <- predictor_matrix(attr(mf, "terms"), mf)
  fit <- fit_cases(mm, y, stats::model.weights(mf), if (!missing(theta)) theta,
                   "the response of the formula", deparse1(x[[2L]]), attr(mf, "na.action"),
                   rownames(mf), quorv_call(match.call()), ndir, threads, cluster, directions,
                   refine, certificate, time_limit)
  fit$terms <- attr(mf, "terms")
  fit
}

# A binomial glm, fitted in any of the ways glm takes binomial data: a 0/1,
# logical or factor response, cbind(successes, failures), or proportions
# with the numbers of trials as prior weights.
quorv.glm <- function(x, ndir = 1000L, threads = getOption("quorvane.threads", 1L),
                      cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
                      time_limit = getOption("quorvane.time_limit", 5), ...) {
  check_dots(match.call(expand.dots = FALSE)$...)
  fam <- stats::family(x)$family
  if (!fam %in% c("binomial", "quasibinomial"))
    stop_arg("`x` must be a binary-response glm (family binomial), not family ", fam, ".")
  mf <- stats::model.frame(x)
  mm <- predictor_matrix(stats::terms(x), mf)
  coefs <- stats::coef(x)[colnames(mm)]
  fit <- fit_cases(mm, stats::model.response(mf), stats::model.weights(mf), NULL,
                   "the response of `x`", deparse1(stats::formula(x)[[2L]]), x$na.action,
                   rownames(mf), quorv_call(match.call()), ndir, threads, cluster, directions,
                   refine, certificate, time_limit, model_coef = unname(coefs))
  fit$terms <- stats::terms(x)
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

# From checked data to the result: the cases (rows, or successes and
# failures), each observation of a case given to the search, and the
# result's per-observation fields taken once per case.
fit_cases <- function(x, y, weights, theta, arg, response, na_action, row_names, call, ndir,
                      threads, cluster, directions, refine, certificate, time_limit,
                      model_coef = NULL) {
  x <- check_predictors(x, if (arg == "y") "x" else sub("response", "predictors", arg))
  n <- nrow(x)
  if (is.null(theta)) {
    cases <- used_cases(binary_cases(y, weights, n, arg, response))
    y_case <- as.double(cases$class)
    theta <- c(rep(0, ncol(x)), 0.5)
    classes <- cases$labels
    binary <- TRUE
  } else {
    if (is.matrix(y) && ncol(y) != 1L)
      stop_arg(quote_arg(arg), " must be one numeric column with `theta`: its residuals give the classes.")
    yv <- check_response(y, n, arg)
    w <- if (is.null(weights)) rep(1, n) else check_counts(weights, n, "weights")
    cases <- used_cases(list(row = seq_len(n), class = rep(0L, n), weight = w))
    y_case <- yv[cases$row]
    theta <- check_theta(theta, ncol(x), "theta")
    classes <- c("residual within the tolerance or below", "residual above the tolerance")
    binary <- FALSE
  }
  if (!length(cases$row)) stop_arg("every weight is 0: there are no observations.")
  total <- sum(cases$weight)
  if (total > .Machine$integer.max %/% 10L)
    stop_arg("the weights add up to ", format(total), " observations: at most ",
             .Machine$integer.max %/% 10L, " can be counted.")
  # the case of each observation; with one observation per row, in order,
  # the rows and response as they are (no copy)
  one_each <- length(cases$row) == n && all(cases$weight == 1) &&
    !is.unsorted(cases$row, strictly = TRUE)
  obs <- if (one_each) seq_len(n) else rep(seq_along(cases$row), cases$weight)
  if (!one_each) x <- x[cases$row[obs], , drop = FALSE]
  fit <- fit_separation(x, if (one_each) y_case else y_case[obs], theta,
                        check_ndir(ndir, "ndir"), check_threads(threads), classes, call,
                        check_directions(directions, ncol(x)), check_flag(refine, "refine"),
                        cluster = check_cluster(cluster),
                        check_flag(certificate, "certificate"), model_coef = model_coef,
                        time_limit = check_time_limit(time_limit), binary = binary)
  fit <- per_case(fit, obs)
  fit$weights <- as.integer(cases$weight)
  fit$case_row <- cases$row
  fit$case_names <- case_names(row_names %||% as.character(seq_len(n)), cases, binary,
                               anyDuplicated(cases$row) > 0L)
  fit$na.action <- na_action
  fit
}

# Names of the cases: the data's row names, with the class where a row is
# two cases.
case_names <- function(row_names, cases, binary, split) {
  nm <- row_names[cases$row]
  if (binary && split) paste0(nm, " (", cases$labels[cases$class + 1L], ")") else nm
}

# The per-observation fields of the result, once per case (the observations
# of a case coincide); observation numbers become case numbers.
per_case <- function(fit, obs) {
  if (length(obs) == max(obs)) return(fit)      # every case one observation
  first <- match(seq_len(max(obs)), obs)
  for (f in c("wrong_side", "projection", "row", "class")) fit[[f]] <- fit[[f]][first]
  for (f in c("wrong_side", "projection")) fit$search[[f]] <- fit$search[[f]][first]
  if (!is.null(fit$verdict$on_hyperplane))
    fit$verdict$on_hyperplane <- fit$verdict$on_hyperplane[first]
  fit$lower_certificates <- lapply(fit$lower_certificates, function(cert) {
    cert$rows <- obs[cert$rows]
    cert
  })
  fit$exact$subsets <- lapply(fit$exact$subsets, function(s) obs[s])
  fit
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

# The model matrix without its intercept column: factors expand to indicators.
predictor_matrix <- function(terms, mf) {
  mm <- stats::model.matrix(terms, mf)
  keep <- colnames(mm) != "(Intercept)"
  mm <- mm[, keep, drop = FALSE]
  attr(mm, "assign") <- NULL
  attr(mm, "contrasts") <- NULL
  mm
}

# More random subsets than the data have distinct ones add nothing: with N
# distinct subsets of as many distinct rows as varying columns, N (log N +
# 10) draws miss any one of them with probability below N exp(-log N - 10) =
# e^-10. ndir is capped there (N counted from an upper bound on the distinct
# rows, so the cap never falls short).
capped_ndir <- function(x, y, ndir, ranges) {
  k <- sum(ranges[2L, ] > ranges[1L, ])
  enough <- function(rows) {
    subsets <- choose(rows, k)
    ceiling(subsets * (log(max(subsets, 1)) + 10))
  }
  if (k == 0L || enough(nrow(x)) >= ndir) return(ndir)
  as.integer(min(ndir, max(1, enough(nrow(unique(cbind(x, y)))))))
}

# An interrupt that native code saw (and left to R), raised as R's own.
interrupted <- function()
  stop(structure(class = c("interrupt", "condition"),
                 list(message = "quorv() was interrupted", call = NULL)))

# The console's width for progress lines, 0 (none) outside interactive
# sessions.
progress_width <- function() {
  if (!interactive()) return(0L)
  w <- suppressWarnings(as.integer(getOption("width", 80L)))
  if (length(w) != 1L || is.na(w)) 80L else w
}

# A progress line for the phases around the search (set-up, refinement,
# bounds), on the console of an interactive session; phase(NULL) clears it.
phase <- function(text) {
  width <- progress_width()
  if (width == 0L) return(invisible())
  line <- if (is.null(text)) "" else substr(text, 1L, width - 1L)
  cat("\r", formatC(line, width = -(width - 1L)), "\r", if (!is.null(text)) line,
      sep = "", file = stderr())
}

# The first k entries of v (v itself when that is all of it: no copy).
first_n <- function(v, k) if (length(v) == k) v else v[seq_len(k)]

# Runs the search on checked arguments and turns its arrays into the result.
fit_separation <- function(x, y, theta, ndir, threads, classes, call, directions = NULL,
                           refine = FALSE, certificate = FALSE, model_coef = NULL,
                           time_limit = 0, binary = TRUE, cluster = NULL) {
  force(time_limit)  # its check, before any work
  n <- nrow(x); p <- ncol(x)
  names_all <- predictor_names(x)
  on.exit(phase(NULL))
  phase("quorv: preparing the rows")
  ranges <- column_ranges(x, threads)
  u <- to_routine_units(x, y, theta, binary = binary, ranges)
  phase(NULL)
  requested <- ndir
  ndir <- capped_ndir(x, y, ndir, ranges)
  lanes <- if (!is.null(cluster)) cluster_lanes(cluster, threads)
  if (!is.null(lanes)) on.exit(lanes$forget(), add = TRUE)
  started <- proc.time()[["elapsed"]]
  raw <- .Call(C_quorvane_separation, u$x, u$y, u$theta, ndir, FALSE, threads,
               progress_width(), FALSE, lanes$lanes, u$ex)
  searched <- proc.time()[["elapsed"]] - started
  on_cluster <- if (!is.null(lanes)) {
    lanes$forget()
    cluster_report(lanes, length(cluster))
  }
  if (is.null(raw)) interrupted()
  kept <- raw$np
  if (kept == 0L)
    stop_arg("no predictor column varies: every column of the predictors is constant ",
             "over the distinct rows, so no hyperplane can be formed.")
  nu <- raw$nu
  kept_idx <- raw$kept[seq_len(kept)]
  names_kept <- names_all[kept_idx]
  row_of <- raw$owner                      # distinct row of each observation
  sign_row <- first_n(raw$sign, nu)
  class01 <- as.integer(sign_row[row_of] == 1L)
  reductions <- kept - raw$np_final
  found <- raw$recount >= 0L
  if (found && raw$recount != raw$count)
    stop("internal error: the recount along the best direction (", raw$recount,
         ") differs from the search's count (", raw$count, ")")
  sides <- if (found) {
    line_sides(first_n(raw$projection, nu), first_n(raw$group, nu), raw$cut_after,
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
    ndir_requested = requested,
    ndir_capped = ndir < requested,
    kept = names_kept,
    dropped = names_all[-kept_idx],
    location = stats::setNames(times_pow2(raw$location[seq_len(kept)], -u$ex[kept_idx]),
                               names_kept),
    scale = stats::setNames(times_pow2(raw$scale[seq_len(kept)], -u$ex[kept_idx]), names_kept),
    distinct_rows = nu,
    multiplicity = first_n(raw$mult, nu),
    row = row_of,
    reductions = reductions,
    dimension = raw$np_final,
    wrong_side = sides$wrong_side,
    projection = sides$projection,
    threshold = sides$threshold,
    class_one_above = sides$class_one_above,
    class = class01,
    classes = classes,
    binary = binary,
    theta = theta,
    call = call
  ), class = "quorv")
  fit$columns <- names_all
  rm(raw, sides)  # their rows live on in fit where needed, not twice
  if (reductions > 0L && found) fit <- direction_in_columns(fit, u, kept_idx)
  fit$search_seconds <- searched
  fit$cluster <- on_cluster
  fit$search <- fit[c("count", "direction", "wrong_side", "projection", "threshold",
                      "class_one_above")]
  fit$found_by <- "search"
  fit$verdict <- list(verdict = if (found && fit$count == 0L) "complete" else "not checked",
                      reason = "not asked for")
  fit$lower <- if (found && fit$count == 0L) 0L else NA_integer_
  fit$lower_certificates <- list()
  fit$lower_stopped <- FALSE
  fit$exact <- list(status = "not run", seconds = 0, subsets = list())
  if (!is.null(directions) || refine || certificate)
    fit <- apply_refinement(fit, u, kept_idx, directions, model_coef, refine, certificate,
                            names_all, time_limit, threads)
  if (fit$count == 0L) fit$lower <- 0L
  fit$upper <- fit$count
  fit
}

# After a dimension reduction the search's direction is in the reduced
# coordinates; its line is affine in the standardised columns, so a least-
# squares fit of the line on them gives the same direction in the columns.
# It is recounted, and taken only when it gives the search's count; the
# reduced direction stays in $reduced_direction.
direction_in_columns <- function(fit, u, kept_idx) {
  first <- match(seq_len(fit$distinct_rows), fit$row)
  z <- standardised_rows(u, fit, kept_idx, first)
  line <- fit$projection[first]
  v <- stats::lm.fit(cbind(1, z), line)$coefficients[-1L]
  v[is.na(v)] <- 0
  fit$reduced_direction <- fit$direction
  if (!any(v != 0)) return(fit)
  cand <- count_along(unname(v), z, fit$class[first], fit)
  if (cand$count != fit$count) return(fit)
  fit$direction <- stats::setNames(cand$v / fit$scale, fit$kept)
  fit[c("wrong_side", "projection", "threshold", "class_one_above")] <-
    cand$sides[c("wrong_side", "projection", "threshold", "class_one_above")]
  fit
}

# The best candidate, when one beats the search, becomes the answer; the
# search's own result stays in $search.
apply_refinement <- function(fit, u, kept_idx, directions, model_coef, refine, certificate,
                             names_all, time_limit, threads = 1L) {
  r <- refine_fit(fit, u, kept_idx, directions, model_coef, refine, certificate, time_limit,
                  threads)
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
    fit$lower_stopped <- r$bounds$stopped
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
