# The whole call, in order: the rows in the routine's units, the verdict
# first where it may spare the search, the search, the candidate directions
# beyond it and a local search from the best, the verdict, the exact sweep
# in two or three dimensions, the lower bound and the exact search; then
# the answer takes what they found. Each phase has a file of its own:
# search.R, candidates.R, local.R, verdict.R, sweep.R, bounds.R, exact.R;
# what they share is in lines.R (a direction counted along its line), certificates.R (every
# claim checked in the data's own numbers) and solvers.R (the programs).

verdict_first_columns <- 50L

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

# The call's settings, one record that every phase reads (as glm.fit reads
# glm.control()): as the user gave them, until check_settings() checks them.
# call: the call as the user wrote it; ndir_default: ndir was not given;
# model_coef: a fitted model's coefficients, a candidate direction;
# intercept: whether the model has one; inner: a verdict asked for inside
# another call, which looks for nothing beyond it.
quorv_settings <- function(call, ndir, ndir_default, threads, cluster, directions, refine,
                           certificate, time_limit, model_coef = NULL, intercept = TRUE,
                           effort = getOption("quorvane.effort", 1))
  list(call = call, ndir = ndir, ndir_default = ndir_default, threads = threads,
       cluster = cluster, directions = directions, refine = refine, certificate = certificate,
       verdict_only = FALSE, time_limit = time_limit, model_coef = model_coef,
       intercept = intercept, effort = effort, inner = FALSE)

# The whole call on checked cases: x (rows), y and theta in the routine's
# sense, the call's checked settings, the classes' labels. With `weights`
# (positive integers), row i of x stands for weights[i] observations: the
# count, n and the bounds count observations, the per-row fields stay one
# per row of x. With allow_flat, NULL when no column varies.
fit_separation <- function(x, y, theta, settings, classes, binary = TRUE, weights = NULL,
                           allow_flat = FALSE) {
  on.exit(phase(NULL))
  run <- call_rows(x, y, theta, settings, classes, binary, weights, allow_flat)
  fit <- s <- decided <- prepared <- block <- NULL
  # the checks of the cases leave copies of the response behind, and every
  # phase's peak would hold them
  collect_rows(run$x)
  # 1. The verdict first, on the rows merged and standardised without a
  # direction: a proof of complete separation is the answer, count 0, and
  # no search is needed; any other verdict is kept for the phases after it.
  if (run$verdict_first || settings$verdict_only) {
    # the rows merged and standardised once, for the search after the
    # verdict too (the phases and that search read one copy of the
    # standardised rows: the block the preparation made)
    if (run$verdict_first) {
      split <- prepared_split(run$u, settings$threads, weights)
      prepared <- split$prepared
      block <- split$block
      split <- NULL
    }
    s <- search_phase(run, 0L, NULL, prepared, block)
    if (is.null(s)) return(NULL)
    fit <- after_search(s, run, verdict_only = TRUE, z = block)
    decided <- fit$decided
    fit$decided <- NULL
    # no search ran (along one column every threshold is counted even so):
    # $search is there, and NULL, and no draws were capped
    if (fit$verdict$verdict == "complete" && fit$found_by != "search") {
      fit["search"] <- list(NULL)
      fit$ndir_wide <- fit$ndir_capped <- FALSE
    }
  }
  # 2. The search; 3. the candidates, the verdict, the bound and the exact
  # search after it.
  # (below the tie tolerance the search still looks for the least count)
  if (!settings$verdict_only && (!identical(fit$verdict$verdict, "complete") ||
                                 isTRUE(fit$verdict$below_tolerance))) {
    # the verdict's pass leaves its rows and standardised copy behind: on
    # large data they go before the search's own arrays come (R would not
    # collect them before the search ends: its arrays are not R's)
    if (!is.null(s) && large_rows(run$x)) {
      s <- fit <- NULL
      collect_rows(run$x)
    }
    s <- search_phase(run, run$ndir, settings$cluster, prepared, block)
    prepared <- NULL
    if (is.null(s)) return(NULL)
    # nor should the phases after the search hold the search's arrays
    collect_rows(run$x)
    fit <- s$fit
    if (!is.null(settings$directions) || settings$refine || settings$certificate)
      fit <- after_search(s, run, verdict_only = FALSE, decided = decided, z = block)
  }
  finished(fit, run, s$kept_idx)
}

# Data of more entries than this have their garbage collected between the
# phases whose arrays are as large as the data (a collection costs some
# milliseconds), and the heap's free pages handed back.
collect_entries <- 5e6
large_rows <- function(z) as.double(nrow(z)) * ncol(z) > collect_entries
# Within a phase, on rows z as large, the garbage made since the last
# collection (a quarter of a millisecond): R would collect only once its
# own vectors grow by about the data's size, and the phases' vectors as
# long as the data would all wait for it.
collect_young <- function(z) {
  if (large_rows(z)) gc(verbose = FALSE, full = FALSE)
  invisible()
}
# Every generation, on rows z as large, and the heap's free pages handed
# back (some milliseconds): between the phases on the call's rows, and
# before each candidate's count.
collect_rows <- function(z) {
  if (!large_rows(z)) return(invisible())
  gc(verbose = FALSE)
  invisible(.Call(C_quorvane_release_memory))
}

# What every phase of one call reads besides the settings: the rows in the
# routine's units (u), the call's budget, the predictors' names, the
# directions to draw (ndir, capped where the data have fewer distinct
# subsets, fewer on wide data by default), whether the verdict runs first,
# and the search's own fields.
call_rows <- function(x, y, theta, settings, classes, binary, weights, allow_flat) {
  phase("quorv: preparing the rows")
  ranges <- column_ranges(x, settings$threads)
  u <- to_routine_units(x, y, theta, binary = binary, ranges)
  phase(NULL)
  requested <- settings$ndir
  ndir <- capped_ndir(x, y, requested, ranges)
  varying <- sum(ranges[2L, ] > ranges[1L, ])
  wide <- settings$ndir_default && wide_ndir(varying) < ndir
  if (wide) ndir <- wide_ndir(varying)
  # With many columns the programs cost more than the search they would
  # spare, and a fit after the search most often proves the separation
  # first; but with no more rows than columns one linear system most often
  # proves it.
  verdict_first <- settings$certificate && !settings$verdict_only && nzchar(lp_solver()) &&
    (varying <= verdict_first_columns || nrow(x) <= varying + 1L)
  list(x = x, y = y, u = u, settings = settings, budget = call_budget(settings$time_limit, settings$effort),
       names_all = predictor_names(x), ndir = ndir, varying = varying,
       verdict_first = verdict_first, weights = weights, allow_flat = allow_flat,
       binary = binary,
       fields = list(ndir_requested = requested, ndir_capped = ndir < requested && !wide,
                     ndir_wide = wide, classes = classes, binary = binary, theta = theta,
                     call = settings$call))
}

# The search of `draws` directions (0: the rows merged and standardised
# alone), on the rows `prepared` when given.
search_phase <- function(run, draws, cluster, prepared, block = NULL)
  search_result(run$u, ndir = draws, threads = run$settings$threads, cluster = cluster,
                weights = run$weights, names_all = run$names_all, allow_flat = run$allow_flat,
                fields = run$fields, prepared = prepared, block = block)

# The last touches: no count where none was sought, the bound 0 under a
# count of 0, the diverging coefficients of a complete separation, the
# exact count along one predictor, and one orientation of every line.
finished <- function(fit, run, kept_idx) {
  kept <- length(fit$kept)
  if (run$settings$verdict_only && fit$verdict$verdict != "complete") {
    fit$count <- fit$lower <- NA_integer_   # no count was sought
    fit$search$count <- NA_integer_
  }
  fit$verdict_only <- run$settings$verdict_only
  if (isTRUE(fit$count == 0L)) fit$lower <- 0L
  if (run$binary && fit$verdict$verdict == "complete" && fit$direction_found &&
      !isTRUE(fit$verdict$below_tolerance))   # else the direction that proved it gave them
    fit$verdict$diverging <- complete_diverging(fit)
  # with one predictor the search counts every threshold along it: its count
  # is the least, whatever else ran
  # (with ties: not below the tie tolerance, where the data's numbers separate)
  counted <- fit$direction_found && !is.na(fit$count) && !isTRUE(fit$verdict$below_tolerance)
  if (counted && kept == 1L && !identical(fit$lower, fit$count)) {
    fit$lower <- fit$count
    fit$lower_by <- "one predictor"
  }
  if (counted && kept == 1L) {  # ties of distinct values: exact only as ties
    nu <- fit$distinct_rows
    first <- first_observations(fit$row, nu)
    fit$lower_tight <- !close_across_classes(run$x[first, kept_idx], fit$class[first],
                                             run$u$spread[kept_idx])
  }
  fit$upper <- fit$count
  fit <- class_one_positive(fit)
  if (!is.null(fit$search)) fit$search <- class_one_positive(fit$search)
  if (length(run$u$clamped)) {
    fit$search <- unclamped(fit$search, run, fit)
    fit <- unclamped(fit, run, fit)
    fit$upper <- fit$count
  }
  fit
}

# The answer's line (oriented, class 1 above) counted again on the rows
# whose outliers were held back, in the data as given: their projections,
# sides and the count, so that the count is one the line reaches in the
# data. Such a row lies far from the threshold (beyond 2^499 spreads along
# its column, wherever the line gives that column weight), so no tie
# decides its side.
unclamped <- function(line, run, fit) {
  if (is.null(line) || !isTRUE(fit$direction_found) || is.null(line$projection)) return(line)
  rows <- run$u$clamped
  kept <- names(line$direction)
  cols <- match(kept, run$names_all)
  if (anyNA(cols)) return(line)
  centred <- run$u$given[rows, cols, drop = FALSE] -
    rep(fit$location[kept], each = length(rows))
  line$projection[rows] <- drop(centred %*% line$direction)
  line$wrong_side[rows] <- (line$projection[rows] > line$threshold) != (fit$class[rows] == 1L)
  w <- run$weights %||% rep(1L, length(line$wrong_side))
  line$count <- as.integer(sum(w[line$wrong_side]))
  line
}

# One orientation everywhere: a line's direction, projections and
# threshold negated (exactly) where class 1 lies below its threshold, so
# that class 1 is on the positive side of $direction, $projection and
# coef() alike, and plots on the right.
class_one_positive <- function(line) {
  if (!isFALSE(line$class_one_above)) return(line)
  line$direction <- -line$direction
  line$projection <- -line$projection
  line$threshold <- -line$threshold
  line$class_one_above <- TRUE
  line
}

# The phases after the search, each in turn on the standardised distinct
# rows: candidate directions, the verdict, the lower bound and the exact
# search; then the answer takes what they found. The best candidate, when
# one beats the search, becomes the answer; the search's own result stays
# in $search. With verdict_only the verdict ends them, and the programs' own
# verdict is kept in $decided, to be passed back as `decided` after a
# search on the same rows. z: the standardised distinct rows where the
# preparation made them already (phase_rows()).
after_search <- function(s, run, verdict_only, decided = NULL, z = NULL) {
  fit <- s$fit
  settings <- run$settings
  rows <- phase_rows(fit, s$kept_idx, run, z)
  # a column scaled below its spread ties what its spread tells apart: no
  # claim rests on such ties
  certify <- settings$certificate && !length(rows$hidden)
  # before a search (not for the verdict alone), sides only where the pass
  # is the answer
  cand <- candidates(fit, rows, settings$threads,
                     zero_sides = verdict_only && !settings$verdict_only)
  candidate_phase(cand, rows, fit, s$kept_idx, settings, verdict_only, certify, decided$fitted)
  if (!verdict_only) local_phase(cand, rows, fit, settings)
  verdict <- verdict_phase(cand, rows, certify, decided)
  if (verdict_only) {
    fit <- adopt(fit, rows$first, cand, verdict, NULL, list(status = "not run"), run$names_all,
                 run$budget, aliased_columns(rows$z, fit$kept))
    fit$decided <- attr(verdict, "decided")   # for the phases after a search
    # a verdict the search will not revisit: the columns that alone separate
    if (settings$verdict_only || fit$verdict$verdict == "complete") {
      fit$verdict$separated_by <- separators_phase(fit, rows, s$kept_idx, run)
      fit$verdict$sign_determined <- signs_phase(fit, rows, s$kept_idx, run)
    }
    return(fit)
  }
  # the bound and the exact search are bounded by their work budgets;
  # time_limit caps both together, as the user's safety net
  start_cap(run$budget)
  # in the plane every line is tried, and its least count needs no bound
  swept <- sweep_phase(cand, rows, fit, s$kept_idx, run, verdict, certify)
  # a complete separation proven below the tie tolerance: the least is 0
  if (isTRUE(verdict$below_tolerance))
    swept <- list(lower = 0L, certificates = list(), stopped = "", by = "verdict")
  # the candidates' refits leave copies of the rows behind
  collect_rows(run$x)
  bounds <- swept %||% bound_phase(cand, rows, certify, run$budget, fit$subsets)
  exact <- if (is.null(swept)) exact_phase(cand, rows, bounds, run$budget)
           else list(status = if (cand$count == swept$lower) "proven" else "not run")
  collect_young(rows$z)
  fit <- adopt(fit, rows$first, cand, verdict, bounds, exact, run$names_all, run$budget,
               aliased_columns(rows$z, fit$kept))
  if (!is.null(swept)) fit$lower_by <- swept$by %||% "exact sweep"
  if (isTRUE(swept$complete)) {   # by a margin below the tie tolerance
    fit$verdict <- list(verdict = "complete", reason = "", below_tolerance = TRUE,
                        diverging = diverging_coefficients(swept$direction, fit, run$names_all))
    fit$lower <- 0L
    fit$lower_tight <- TRUE
  }
  fit$verdict$separated_by <- separators_phase(fit, rows, s$kept_idx, run)
  fit$verdict$sign_determined <- signs_phase(fit, rows, s$kept_idx, run)
  hidden <- rows$hidden
  if (length(hidden) && fit$verdict$verdict == "not checked")
    fit$verdict$reason <- paste0(if (length(hidden) == 1L) "column " else "columns ",
                                 paste(hidden, collapse = ", "), " hold", if (length(hidden) == 1L) "s",
                                 " values beyond 2^500 times the spread of the rest, ",
                                 "which the linear programs cannot resolve")
  fit
}

# Under a proven complete or quasi-complete separation, the columns that
# alone separate the classes that way (separators.R); NULL otherwise.
separators_phase <- function(fit, rows, kept_idx, run) {
  v <- fit$verdict
  proven <- v$verdict == "complete" || v$verdict == "quasi-complete" && isTRUE(v$exact)
  if (!proven || !run$settings$certificate || isTRUE(run$settings$inner) || length(rows$hidden))
    return(NULL)
  phase("quorv: the columns that alone separate")
  u <- run$u
  in_data <- function(set)
    data_check(u$x, rows$first, rows$cls, kept_idx[set], fit$location[set],
               u$spread[kept_idx[set]], run$settings$threads)
  separating_columns(v$verdict, rows, fit$kept, in_data)
}

# The rows every phase after the search works on: the standardised distinct
# rows z (first occurrences `first`), their classes and multiplicities, the
# check of a certificate in the data's own numbers, and the kept columns
# scaled below their spread (`hidden`). z, where given, stands for the
# standardised rows (the search's own, prepared_split()'s block).
phase_rows <- function(fit, kept_idx, run, z = NULL) {
  u <- run$u
  threads <- run$settings$threads
  first <- first_observations(fit$row, fit$distinct_rows)   # first observation of each row
  # z: the same rows as the search's preparation left them, where given
  if (is.null(z) || !isTRUE(all(dim(z) == c(fit$distinct_rows, length(kept_idx)))))
    z <- standardised_rows(u, fit, kept_idx, first, threads)
  rows <- list(z = z, cls = fit$class[first],
               w = fit$multiplicity, threads = threads)
  # every certificate is also checked in the data's own numbers
  rows$in_data <- data_check(u$x, first, rows$cls, kept_idx, fit$location, u$spread[kept_idx],
                             threads)
  # whether a direction b on z (slopes, then the intercept) has every row
  # strictly on its class's side in the data's own numbers
  rows$apart <- function(b) {
    q <- length(b)
    .Call(C_quorvane_strictly_apart, u$x, as.integer(first), as.integer(kept_idx),
          as.double(fit$location), as.double(b[-q] / fit$scale), as.double(b[q]),
          as.integer(rows$cls))
  }
  rows$first <- first
  rows$hidden <- run$names_all[kept_idx][u$shrunk[kept_idx]]
  rows
}

# The answer takes what the phases found: the verdict with its evidence,
# the bound and its groups (as observations), the exact search, the best
# candidate when it beat the search, and what stopped each phase (the
# call's budget).
adopt <- function(fit, first, cand, v, bounds, exact, names_all, budget, aliased = NULL) {
  fit$candidates <- cand$tried
  fit$aliased <- aliased
  fit$verdict <- list(verdict = v$verdict, reason = v$reason)
  if (isTRUE(v$below_tolerance))   # its diverging coefficients from its own direction
    fit$verdict <- c(fit$verdict, list(below_tolerance = TRUE,
                                       diverging = diverging_coefficients(v$direction, fit, names_all)))
  if (v$verdict == "quasi-complete") {
    fit$verdict$on_hyperplane <- v$on_hyperplane[fit$row]
    fit$verdict$exact <- v$exact
    fit$verdict$diverging <- diverging_coefficients(v$direction, fit, names_all)
    fit$verdict$direction <- v$direction   # for a model without an intercept; then dropped
  }
  if (v$verdict == "overlap") {
    fit$verdict$weights <- as.vector(v$weights)
    fit$verdict$tight <- !isFALSE(attr(v$weights, "tight"))
    fit$verdict$diverging <- finite_coefficients(fit, names_all)
  }
  if (!is.null(bounds)) {
    fit$lower <- max(bounds$lower, exact$lower %||% 0L)
    fit$lower_by <- if (fit$lower > bounds$lower) "hitting set" else "groups"
    fit$lower_stopped <- nzchar(bounds$stopped)
    fit$lower_certificates <- lapply(bounds$certificates, function(cert)
      list(rows = first[cert$rows], weights = cert$weights, times = cert$times,
           distance = cert$distance, tight = cert$tight %||% TRUE))
    # whether every group the bound rests on meets exactly in the data's own
    # numbers, not only within the tie tolerance
    groups_tight <- all(vapply(bounds$certificates, function(cert) !isFALSE(cert$tight), TRUE))
    if (fit$lower_by == "hitting set")
      groups_tight <- groups_tight && all_tight(exact$subsets)
    fit$lower_tight <- groups_tight
  }
  if (v$verdict == "overlap" && !isTRUE(fit$lower >= 1L)) {  # NA: no bound was sought
    fit$lower <- 1L   # no hyperplane separates: at least one observation must go
    fit$lower_by <- "overlap"
    # weights that balance only within the tie tolerance prove that little
    fit$lower_tight <- !isFALSE(fit$verdict$tight)
  }
  # what the user's time cap stopped: a result that may differ elsewhere
  fit$time_limited <- time_limited(budget)
  fit$stopped <- budget$stopped
  fit$exact <- list(status = exact$status, seconds = exact$seconds %||% 0,
                    subsets = lapply(exact$subsets, function(s) first[s]))
  b <- cand$best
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
