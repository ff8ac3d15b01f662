# The exact least count in low dimension: where the model has an intercept
# and just two or three predictor columns vary (none dropped as dependent),
# a line turned about each distinct row (a plane about the line through each
# pair of rows) meets every way a line (plane) can split the rows; the signs
# of the turn are exact in the data's own numbers, so its least count is
# proven. Rows that lie on a common line or plane, on a grid or on one
# another are placed as a hyperplane may place them, never assumed apart.

# Whether the turn applies to these rows: two or three varying columns,
# all kept, an intercept, every certificate checkable, and within its work;
# an exact search, it does not run with time_limit = 0 (none asked for).
sweep_applies <- function(rows, kept_idx, run, certify) {
  p <- length(kept_idx)
  certify && run$settings$intercept && p %in% 2:3 && run$varying == p && run$budget$cap > 0 &&
    sweep_affordable(length(rows$cls), p, run$budget$effort)
}

# The least count over every line, with a direction reaching it, considered
# as a candidate ("exact sweep"); NULL where it does not apply or where the
# data's numbers cannot decide a sign. A least count of 0 proves a complete
# separation in the data as given, whatever the tie tolerance's verdict: it
# comes back as `complete`, the separating direction (slopes and intercept
# on the standardised rows, class 1 on the positive side) beside it. A
# complete verdict from a count of 0 counted with the tie tolerance is
# never contradicted by a line (its margin is 1e-6), so such a sweep is
# not used.
sweep_phase <- function(cand, rows, fit, kept_idx, run, verdict, certify) {
  if (!sweep_applies(rows, kept_idx, run, certify)) return(NULL)
  phase(if (length(kept_idx) == 2L) "quorv: every line of the plane"
        else "quorv: every plane of space")
  # a proven overlap rules out a count of 0 (weights within the tie
  # tolerance alone do not)
  overlap <- identical(verdict$verdict, "overlap") && !isFALSE(attr(verdict$weights, "tight"))
  r <- .Call(C_quorvane_sweep, run$u$x, as.integer(rows$first), as.integer(kept_idx),
             as.double(run$u$ex[kept_idx]), as.double(fit$scale), as.integer(rows$cls),
             as.integer(rows$w), if (overlap) 1L else 0L, as.integer(run$settings$threads))
  if (is.null(r)) interrupted()
  if (!r$decided) return(NULL)
  if (identical(verdict$verdict, "complete") && r$count > 0L) return(NULL)
  cand$consider(r$direction, "exact sweep")
  complete <- r$count == 0L && !identical(verdict$verdict, "complete")
  if (r$count > cand$count) return(NULL)   # the count rounds below every exact line
  b <- c(r$direction, -sum(r$direction * rows$z[r$through, ])) * if (r$ones_above) 1 else -1
  list(lower = r$count, certificates = list(), stopped = "", complete = complete,
       direction = b)
}
