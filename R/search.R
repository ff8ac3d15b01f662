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

# Wide data: each direction decomposes a p x p matrix, about p^3 steps, so
# the default number of directions is what 4e8 such steps allow (1000 up to
# p = 73, 14 at p = 300, 1 from p = 737); an ndir given is kept.
wide_ndir <- function(p) as.integer(max(1, min(1000, floor(4e8 / max(1, p)^3))))

verdict_first_columns <- 50L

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
# With `weights` (positive integers), row i of x stands for weights[i]
# observations: the count, n and the bounds count observations, the per-row
# fields stay one per row of x. With allow_flat, NULL when no column varies.
fit_separation <- function(x, y, theta, ndir, threads, classes, call, directions = NULL,
                           refine = FALSE, certificate = FALSE, model_coef = NULL,
                           time_limit = 0, binary = TRUE, cluster = NULL, weights = NULL,
                           allow_flat = FALSE, ndir_default = FALSE, verdict_only = FALSE) {
  force(time_limit)  # its check, before any work
  names_all <- predictor_names(x)
  on.exit(phase(NULL))
  phase("quorv: preparing the rows")
  ranges <- column_ranges(x, threads)
  u <- to_routine_units(x, y, theta, binary = binary, ranges)
  phase(NULL)
  requested <- ndir
  ndir <- capped_ndir(x, y, ndir, ranges)
  varying <- sum(ranges[2L, ] > ranges[1L, ])
  wide <- ndir_default && wide_ndir(varying) < ndir
  if (wide) ndir <- wide_ndir(varying)
  capped <- ndir < requested && !wide
  prepared <- NULL
  searched <- function(draws, cluster)
    search_result(u, ndir = draws, threads = threads, cluster = cluster, weights = weights,
                  names_all = names_all, allow_flat = allow_flat,
                  fields = list(ndir_requested = requested, ndir_capped = capped,
                                ndir_wide = wide, classes = classes, binary = binary,
                                theta = theta, call = call), prepared = prepared)
  phases <- function(s, verdict_only, decided = NULL)
    after_search(s$fit, u, s$kept_idx, directions = directions, model_coef = model_coef,
                 refine = refine && !verdict_only, certificate = certificate,
                 names_all = names_all, verdict_only = verdict_only, decided = decided,
                 time_limit = time_limit, threads = threads)
  # The verdict first, on the rows merged and standardised without a
  # direction: a proof of complete separation is the answer, count 0, and
  # no search is needed; any other verdict is kept for the phases after it.
  # With many columns the programs cost more than the search they would
  # spare (3.2 s against 0.9 s at n = 1000, p = 300), and a fit after the
  # search most often proves the separation first; but with no more rows
  # than columns one linear system most often proves it.
  verdict_first <- certificate && !verdict_only && nzchar(lp_solver()) &&
    (varying <= verdict_first_columns || nrow(x) <= varying + 1L)
  decided <- fit <- NULL
  if (verdict_first || verdict_only) {
    # the rows merged and standardised once, for the search after the
    # verdict too (1.6 s at 10^6 x 20)
    if (verdict_first) prepared <- prepared_rows(u, threads, weights)
    s <- searched(0L, NULL)
    if (is.null(s)) return(NULL)
    fit <- phases(s, verdict_only = TRUE)
    decided <- fit$decided
    fit$decided <- NULL
    # no search ran (along one column every threshold is counted even so):
    # $search is there, and NULL, and no draws were capped
    if (fit$verdict$verdict == "complete" && fit$found_by != "search") {
      fit["search"] <- list(NULL)
      fit$ndir_wide <- fit$ndir_capped <- FALSE
    }
  }
  if (!verdict_only && !identical(fit$verdict$verdict, "complete")) {
    s <- searched(ndir, cluster)
    prepared <- NULL
    if (is.null(s)) return(NULL)
    fit <- s$fit
    if (!is.null(directions) || refine || certificate)
      fit <- phases(s, verdict_only = FALSE, decided = decided)
  }
  kept <- length(fit$kept)
  if (verdict_only && fit$verdict$verdict != "complete") {
    fit$count <- fit$lower <- NA_integer_   # no count was sought
    fit$search$count <- NA_integer_
  }
  fit$verdict_only <- verdict_only
  if (isTRUE(fit$count == 0L)) fit$lower <- 0L
  if (binary && fit$verdict$verdict == "complete" && fit$direction_found)
    fit$verdict$diverging <- complete_diverging(fit)
  # with one predictor the search counts every threshold along it: its count
  # is the least, whatever else ran
  counted <- fit$direction_found && !is.na(fit$count)
  if (counted && kept == 1L && !identical(fit$lower, fit$count)) {
    fit$lower <- fit$count
    fit$lower_by <- "one predictor"
  }
  if (counted && kept == 1L) {  # ties of distinct values: exact only as ties
    nu <- fit$distinct_rows
    first <- match(seq_len(nu), fit$row)
    fit$lower_tight <- !close_across_classes(x[first, s$kept_idx], fit$class[first],
                                             u$spread[s$kept_idx])
  }
  fit$upper <- fit$count
  fit
}

# The rows in the routine's units u merged, signed and standardised as the
# search does, for searches on them (search_result's `prepared`).
prepared_rows <- function(u, threads, weights)
  .Call(C_quorvane_prepare, u$x, u$y, u$theta, threads, u$ex,
        if (!is.null(weights)) as.integer(weights))

# The search's call on the rows in the routine's units u, ndir directions
# (0: the rows merged and standardised alone), its arrays turned into the
# result, with `fields` (the call's own) added; on the rows prepared_rows()
# made of u, when given (the same result). Returns the result and the kept
# columns' indices; NULL with allow_flat when no column varies.
search_result <- function(u, ndir, threads, cluster, weights, names_all, allow_flat, fields,
                          prepared = NULL) {
  n <- nrow(u$x)
  lanes <- if (!is.null(cluster)) cluster_lanes(cluster, threads)
  if (!is.null(lanes)) on.exit(lanes$forget(), add = TRUE)
  started <- proc.time()[["elapsed"]]
  raw <- if (!is.null(prepared))
    .Call(C_quorvane_search_prepared, prepared, ndir = ndir, threads = threads,
          progress = progress_width(), details = FALSE, cluster = lanes$lanes)
  else .Call(C_quorvane_separation, x = u$x, y = u$y, theta = u$theta, ndir = ndir,
             literal = FALSE, threads = threads, progress = progress_width(),
             details = FALSE, cluster = lanes$lanes, exponents = u$ex,
             weights = if (!is.null(weights)) as.integer(weights))
  searched <- proc.time()[["elapsed"]] - started
  if (!is.null(lanes)) lanes$forget()
  if (is.null(raw)) interrupted()
  on_cluster <- if (!is.null(lanes)) cluster_report(lanes, length(cluster))
  kept <- raw$np
  if (kept == 0L && allow_flat) return(NULL)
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
  fit <- structure(c(list(
    count = raw$count,
    n = if (is.null(weights)) n else as.integer(sum(weights)),
    direction = direction,
    direction_found = found,
    degenerate_subsets = raw$degenerate,
    too_few_rows = nu >= 2L && nu < kept,   # no subset of `kept` distinct rows to draw
    subsets = raw$ndir),
    fields[c("ndir_requested", "ndir_capped", "ndir_wide")], list(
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
    class = class01),
    fields[c("classes", "binary", "theta", "call")]), class = "quorv")
  fit$columns <- names_all
  rm(raw, sides)  # their rows live on in fit where needed, not twice
  if (reductions > 0L && found) fit <- direction_in_columns(fit, u, kept_idx)
  fit$search_seconds <- searched
  fit$cluster <- on_cluster
  fit$search <- fit[line_fields]
  fit$found_by <- "search"
  fit$verdict <- list(verdict = if (found && fit$count == 0L) "complete" else "not checked",
                      reason = "not asked for")
  fit$lower <- if (found && fit$count == 0L) 0L else NA_integer_
  fit$lower_certificates <- list()
  fit$lower_stopped <- FALSE
  fit$time_limited <- FALSE
  fit$exact <- list(status = "not run", seconds = 0, subsets = list())
  list(fit = fit, kept_idx = kept_idx)
}

# What a direction gives the answer: its count and its line's fields.
line_fields <- c("count", "direction", "wrong_side", "projection", "threshold",
                 "class_one_above")

# Whether two distinct values of different classes lie within the tie
# tolerance of the spread of each other (so that a threshold between them
# is not counted).
close_across_classes <- function(v, cls, spread) {
  o <- order(v)
  gap <- diff(v[o])
  any(gap > 0 & gap <= 2 * tie_tolerance * spread & diff(cls[o]) != 0)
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
