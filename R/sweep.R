# The exact least count in the plane: where the model has an intercept and
# just two predictor columns vary (none dropped as dependent), a line turned
# about each distinct row meets every way a line can split the rows; the
# signs of the turn are exact in the data's own numbers, so its least count
# is proven. Rows that lie on a common line, on a grid or on one another are
# placed as a line may place them, never assumed apart.

# Whether the turn applies to these rows: two varying columns, both kept,
# an intercept, every certificate checkable, and within its work.
sweep_applies <- function(rows, kept_idx, run, certify)
  certify && run$settings$intercept && length(kept_idx) == 2L && run$varying == 2L &&
    sweep_affordable(length(rows$cls))

# The least count over every line, with a direction reaching it, considered
# as a candidate ("exact sweep"); NULL where it does not apply, where the
# data's numbers cannot decide a sign, or where it would contradict the
# verdict (a claim of either must then rest on the other's evidence alone).
sweep_phase <- function(cand, rows, fit, kept_idx, run, verdict, certify) {
  if (!sweep_applies(rows, kept_idx, run, certify)) return(NULL)
  phase("quorv: every line of the plane")
  overlap <- identical(verdict$verdict, "overlap")
  r <- .Call(C_quorvane_plane_sweep, run$u$x, as.integer(rows$first), as.integer(kept_idx),
             as.double(run$u$ex[kept_idx]), as.double(fit$scale), as.integer(rows$cls),
             as.integer(rows$w), if (overlap) 1L else 0L, as.integer(run$settings$threads))
  if (is.null(r)) interrupted()
  if (!r$decided) return(NULL)
  if (overlap && r$count == 0L || identical(verdict$verdict, "complete") && r$count > 0L)
    return(NULL)
  cand$consider(r$direction, "exact sweep")
  if (r$count > cand$count) return(NULL)   # the count rounds below every exact line
  list(lower = r$count, certificates = list(), stopped = "")
}
