# The random search's call on the rows in the routine's units, and its
# arrays turned into the result.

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

# The first k entries of v (v itself when that is all of it: no copy).
first_n <- function(v, k) if (length(v) == k) v else v[seq_len(k)]

# The rows in the routine's units u merged, signed and standardised as the
# search does, for searches on them (search_result's `prepared` and
# `block`): list(prepared, block), block the standardised distinct rows
# (the search's own rows, which the phases after a search read as z),
# prepared the rest (their multiplicities, signs, owners, columns; an xu
# of no rows). A search on both reads the block where it is, and the rows
# are held once.
prepared_split <- function(u, threads, weights)
  native(.Call(C_quorvane_prepare_split, u$x, u$y, u$theta, threads, u$ex,
               if (!is.null(weights)) as.integer(weights))) %||% interrupted()

# The search's call on the rows in the routine's units u, ndir directions
# (0: the rows merged and standardised alone), its arrays turned into the
# result, with `fields` (the call's own) added; on the rows prepared_split()
# made of u, when given (the same result). Returns the result and
# the kept columns' indices; NULL with allow_flat when no column varies.
search_result <- function(u, ndir, threads, cluster, weights, names_all, allow_flat, fields,
                          prepared = NULL, block = NULL) {
  n <- nrow(u$x)
  lanes <- if (!is.null(cluster)) cluster_lanes(cluster, threads)
  if (!is.null(lanes)) on.exit(lanes$forget(), add = TRUE)
  searched <- seconds_taken(raw <- native(if (!is.null(prepared))
    .Call(C_quorvane_search_prepared, prepared, ndir = ndir, threads = threads,
          progress = progress_width(), details = FALSE, cluster = lanes$lanes, block = block)
  else .Call(C_quorvane_separation, x = u$x, y = u$y, theta = u$theta, ndir = ndir,
             literal = FALSE, threads = threads, progress = progress_width(),
             details = FALSE, cluster = lanes$lanes, exponents = u$ex,
             weights = if (!is.null(weights)) as.integer(weights))))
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
    stop(quorvane_error(paste0("internal error: the recount along the best direction (",
                               raw$recount, ") differs from the search's count (", raw$count,
                               ")"), "quorvane_internal_error"))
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
  fit$stopped <- character()
  fit$exact <- list(status = "not run", seconds = 0, subsets = list())
  list(fit = fit, kept_idx = kept_idx)
}

# What a direction gives the answer: its count and its line's fields.
line_fields <- c("count", "direction", "wrong_side", "projection", "threshold",
                 "class_one_above")

# After a dimension reduction the search's direction is in the reduced
# coordinates; its line is affine in the standardised columns, so a least-
# squares fit of the line on them gives the same direction in the columns.
# It is recounted, and taken only when it gives the search's count; the
# reduced direction stays in $reduced_direction.
direction_in_columns <- function(fit, u, kept_idx) {
  first <- first_observations(fit$row, fit$distinct_rows)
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
