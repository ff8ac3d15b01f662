# Answers that do not depend on the units of the data. Before the routine
# sees them, each predictor column is multiplied by a power of two that
# brings its spread into [1, 2) (column_exponent; with theta, the response
# and theta by one that brings the response's range there). Powers of two
# scale exactly, so the routine computes on the same numbers whatever the
# units, and its 1e-6 tolerances become relative: 1e-6 of a column's
# spread (to within a factor of two). A column that varies only at the
# level of rounding (range below 2^-40 of its largest magnitude) is scaled
# by its magnitude alone, so that it still counts as constant.

# v * 2^e, exactly, in steps whose factors stay representable (e one
# exponent, or one per entry of v).
times_pow2 <- function(v, e) {
  while (any(e != 0)) {
    step <- pmax(-1000, pmin(1000, e))
    v <- v * 2^step
    e <- e - step
  }
  v
}

# The exponent e for which v * 2^e has its range in [1, 2), or its largest
# magnitude in [1, 2) when it does not vary beyond rounding: from the
# extremes alone, without a scaled copy (scaling by a power of two keeps the
# order, so the extremes of the scaled column are the scaled extremes).
range_exponent <- function(v) if (length(v) == 0L) 0 else extremes_exponent(min(v), max(v))
extremes_exponent <- function(bottom, top) {
  m <- max(top, -bottom)
  if (m == 0) return(0)
  e <- -floor(log2(m))
  r <- times_pow2(top, e) - times_pow2(bottom, e)
  if (r < 2^-40) e else e - floor(log2(r))
}

# The smallest and largest entry of each column of x (2 x p), in one
# compiled pass over each column, columns on `threads`.
column_ranges <- function(x, threads = 1L) .Call(C_quorvane_column_ranges, x, as.integer(threads))

# A column's spread: the median absolute deviation of a fixed spread of at
# most 4096 of its values, or its range where that is 0. No single value
# can move it; a power of two scales it exactly.
column_spread <- function(x, j, bottom, top) {
  n <- nrow(x)
  sample <- x[if (n <= 4096L) seq_len(n) else round(seq(1, n, length.out = 4096L)), j]
  s <- stats::median(abs(sample - stats::median(sample)))
  if (s > 0) s else top - bottom
}

# The exponent e for which the column's spread times 2^e lies in [1, 2):
# with it the routine's 1e-6, which is absolute in its standardised units,
# is 1e-6 of the spread, whatever one outlier's size. The largest magnitude
# stays within 2^500, so that squares and their sums stay finite (an outlier
# beyond 2^500 spreads has the scale shrunk to fit). A column constant up to
# rounding keeps the range's exponent, so that it still counts as constant.
# The attribute "shrunk" says whether the cap took the scale below the
# spread's.
column_exponent <- function(spread, bottom, top) {
  e <- structure(extremes_exponent(bottom, top), shrunk = FALSE)
  m <- max(top, -bottom)
  if (m == 0) return(e)
  em <- -floor(log2(m))
  if (times_pow2(top, em) - times_pow2(bottom, em) < 2^-40) return(e)   # constant
  wanted <- -floor(log2(spread))
  cap <- 500 - ceiling(log2(m))
  structure(min(wanted, cap), shrunk = cap < wanted, wanted = wanted)
}

# Outliers beyond 2^500 spreads, held back: where the column's median lies
# well inside 2^498 spreads of 0, its values beyond 2^499 spreads of the
# median are brought to that distance (a copy of the data, only then), so
# that the column keeps the scale of its spread and the rest of its values
# their ties. The search and the phases see the held-back values; no claim
# rests on them (the column is still marked shrunk), and the answer's
# sides are counted again in the data as given (unclamped()). Returns x,
# the exponents ex as they then stand, and the rows changed (`clamped`).
clamp_outliers <- function(x, ex, shrunk, wanted) {
  centre <- numeric(ncol(x))
  centre[shrunk] <- vapply(which(shrunk), function(j) stats::median(x[, j]), 0)
  fits <- which(shrunk)
  fits <- fits[abs(vapply(fits, function(j) times_pow2(centre[j], wanted[j]), 0)) < 2^498]
  if (!length(fits)) return(list(x = x, ex = ex, clamped = integer()))
  changed <- integer()
  for (j in fits) {
    reach <- times_pow2(1, 499 - wanted[j])
    far <- which(abs(x[, j] - centre[j]) > reach)
    x[far, j] <- centre[j] + sign(x[far, j] - centre[j]) * reach
    changed <- union(changed, far)
    ex[j] <- wanted[j]
  }
  list(x = x, ex = ex, clamped = sort(changed))
}

# The data as the routine sees them: columns, response and theta scaled by
# powers of two; exponents kept to scale the results back, and each column's
# spread in the data's units. The columns stay as they are (no copy of the
# data): the search scales each as it copies it, and standardised_rows() as
# it standardises them. `ranges` are the columns' extremes (column_ranges()).
to_routine_units <- function(x, y, theta, binary, ranges) {
  p <- ncol(x)
  spread <- if (nrow(x) == 0L) numeric(p)
            else vapply(seq_len(p), function(j) column_spread(x, j, ranges[1L, j], ranges[2L, j]), 0)
  exps <- if (nrow(x) == 0L) lapply(seq_len(p), function(j) structure(0, shrunk = FALSE))
          else lapply(seq_len(p), function(j) column_exponent(spread[j], ranges[1L, j],
                                                              ranges[2L, j]))
  ex <- vapply(exps, as.vector, 0)
  # columns whose scale was shrunk below their spread (an outlier beyond
  # 2^500 spreads): their ties are not those of the spread
  shrunk <- vapply(exps, attr, TRUE, "shrunk")
  held <- list(x = x, ex = ex, clamped = integer())
  if (any(shrunk))
    held <- clamp_outliers(x, ex, shrunk, vapply(exps, function(e) attr(e, "wanted") %||% 0, 0))
  ex <- held$ex
  ey <- if (binary) 0 else range_exponent(y)
  theta <- c(vapply(seq_len(p), function(j) times_pow2(theta[j], ey - ex[j]), 0),
             times_pow2(theta[p + 1L], ey))
  list(x = held$x, y = times_pow2(y, ey), theta = theta, ex = held$ex, spread = spread,
       shrunk = shrunk, clamped = held$clamped, given = if (length(held$clamped)) x)
}
