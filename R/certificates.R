# Every claim the answer makes rests on a certificate checked here: weights
# that balance the two classes, groups whose classes' hulls meet, equal rows
# of both classes; on the standardised rows and again in the data's own
# numbers, with a bound on the rounding of that check.

tie_tolerance <- 1e-6
# An overlap certificate holds when the weighted means agree to this share of
# the weighted size of the rows.
mean_tolerance <- 1e-9

# The weighted means of a certificate's classes must agree to this, in the
# standardised coordinates (well inside the count's 1e-6, so that the
# rotations of a dimension reduction cannot matter).
hull_tolerance <- 1e-7

# A certificate is tight when it holds to this share of the spreads.
tight_tolerance <- 1e-9

# The weights mu >= 1 on the rows, when they balance the signed rows (and
# hold in the data); NULL otherwise.
weights_held <- function(z, cls, rows, mu, in_data = NULL) {
  # the weighted sum of the signed rows against the weighted size of the
  # rows (each row's largest magnitude, 1 for the intercept), in compiled
  # code: no copy of a column
  b <- .Call(C_quorvane_balance, z, as.integer(cls),
             if (length(rows) < nrow(z)) as.integer(rows), mu)
  if (!(b[1L] <= mean_tolerance * b[2L])) return(NULL)
  held <- if (!is.null(in_data)) in_data(rows, mu) else TRUE
  if (!held) return(NULL)
  structure(mu, tight = all_tight(list(held)))
}

# A certificate from lambda on rows: the two classes' weights, each summing
# to 1, and the distance of their weighted means, checked here (and, with
# in_data, in the data's own numbers: see data_check); NULL when the means
# do not meet.
meeting_certificate <- function(z, cls, rows, lambda, in_data = NULL) {
  keep <- lambda > 1e-12
  rows <- rows[keep]; lambda <- lambda[keep]
  one <- cls[rows] == 1L
  if (!any(one) || all(one)) return(NULL)
  w <- lambda
  w[one] <- w[one] / sum(w[one])
  w[!one] <- w[!one] / sum(w[!one])
  gap <- colSums(z[rows[one], , drop = FALSE] * w[one]) -
    colSums(z[rows[!one], , drop = FALSE] * w[!one])
  distance <- sqrt(sum(gap^2))
  if (!(distance <= hull_tolerance)) return(NULL)
  held <- if (!is.null(in_data)) in_data(rows, w) else TRUE
  if (!held) return(NULL)
  list(rows = rows, weights = w, distance = distance, tight = all_tight(list(held)))
}

# A check, in the data's own numbers, of weights a >= 0 on distinct rows
# (`rows`) that balance their signed rows s (x, 1), s = +1 for class 1 and
# -1 for class 0: the two classes' weights agree to 1e-9 of their sum, and
# in each column the weighted sum of s (x - location) lies within the tie
# tolerance of the column's spread per unit weight of a class, after the
# rounding those sums can carry. A certificate found on the standardised
# rows holds in the data unless their scale hides what the data's spread
# shows (an outlier beyond 2^500 spreads, a column standardised by more
# than its spread): then it is not used. TRUE or FALSE, with the attribute
# "tight": whether it holds to 1e-9 of the spreads (the programs' own
# accuracy), not only within the tie tolerance. x: the rows (the distinct
# row i is row first[i]), columns `columns` with their locations and
# spreads. The columns' sums run on `threads`.
data_check <- function(x, first, cls, columns, location, spread, threads = 1L) {
  check <- function(rows, a) {
    sa <- a * ifelse(cls[rows] == 1L, 1, -1)
    total <- sum_in_order(a)
    if (!(abs(sum_in_order(sa)) <= 1e-9 * total)) return(FALSE)
    room <- spread * total / 2
    rounding <- 4 * (length(rows) + 2) * .Machine$double.eps
    gap <- .Call(C_quorvane_column_gaps, x, as.integer(first[rows]), as.integer(columns),
                 as.double(location), sa, as.double(a), rounding, as.integer(threads))
    if (!isTRUE(all(gap <= tie_tolerance * room))) return(FALSE)  # NaN fails too
    structure(TRUE, tight = all(gap <= tight_tolerance * room))
  }
  # The same check of many pairs at once, rows b (class 1) with rows a
  # (class 0), weights 1: the same sums in the same order, so the same
  # answers; whether each holds and whether it is tight.
  attr(check, "pairs") <- function(b, a) {
    hold <- tight <- rep(TRUE, length(b))
    rounding <- 16 * .Machine$double.eps
    for (k in seq_along(columns)) {
      vb <- x[first[b], columns[k]]
      va <- x[first[a], columns[k]]
      # each difference rounded within half an ulp of itself: the bound
      # follows the centred values, wherever the column's origin lies
      gap <- abs((vb - location[k]) - (va - location[k])) +
        rounding * (abs(vb - location[k]) + abs(va - location[k]))
      hold <- hold & gap <= tie_tolerance * spread[k]
      tight <- tight & gap <= tight_tolerance * spread[k]
    }
    list(hold = hold, tight = tight)
  }
  check
}

# Whether every row of each group ties, in the data's own numbers, with the
# first row of the other class (`pairs`: data_check's check of many pairs),
# and whether all of a group's checks are tight: one vectorised pass over
# every group's pairs.
tied_in_data <- function(zeros, ones, pairs) {
  nz <- lengths(zeros)
  no <- lengths(ones)
  first_one <- vapply(ones, `[`, 0L, 1L)
  first_zero <- vapply(zeros, `[`, 0L, 1L)
  r <- pairs(c(rep(first_one, nz), unlist(ones, use.names = FALSE)),
             c(unlist(zeros, use.names = FALSE), rep(first_zero, no)))
  group <- c(rep(seq_along(zeros), nz), rep(seq_along(zeros), no))
  list(hold = as.vector(tapply(r$hold, group, all)), tight = as.vector(tapply(r$tight, group, all)))
}

# Whether every check in `checks` (results of data_check) was tight; TRUE
# where none ran.
all_tight <- function(checks) all(vapply(checks, function(k) !isFALSE(attr(k, "tight")), TRUE))
