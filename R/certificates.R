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


# The weights mu >= 1 on the rows, when they balance the signed rows (and
# hold in the data); NULL otherwise.
weights_held <- function(z, cls, rows, mu, in_data = NULL) {
  # the weighted sum of the signed rows against the weighted size of the
  # rows (each row's largest magnitude, 1 for the intercept), in compiled
  # code: no copy of a column
  b <- .Call(C_quorvane_balance, z, as.integer(cls),
             if (length(rows) < nrow(z)) as.integer(rows), mu)
  if (!(b[1L] <= mean_tolerance * b[2L])) return(NULL)
  collect_young(z)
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
# "tight": whether the weights are within reach of an exact balance in the
# data's own numbers (exact_balance()), not only within the tie
# tolerance. x: the rows (the distinct
# row i is row first[i]), columns `columns` with their locations and
# spreads. The columns' sums run on `threads`.
data_check <- function(x, first, cls, columns, location, spread, threads = 1L) {
  check <- function(rows, a) {
    sa <- a * class_signs(cls[rows])
    total <- sum_in_order(a)
    if (!(abs(sum_in_order(sa)) <= 1e-9 * total)) return(FALSE)
    room <- spread * total / 2
    residual <- balance_residual(x, first, columns, location, rows, a, sa, threads)
    gap <- residual[seq_along(columns)]
    if (!isTRUE(all(gap <= tie_tolerance * room))) return(FALSE)  # NaN fails too
    structure(TRUE, tight = exact_balance(x, first, cls, columns, location, spread, rows, a,
                                          residual))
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
      tight <- tight & vb == va   # the same point: the hulls meet exactly
    }
    list(hold = hold, tight = tight)
  }
  # The same check of many groups at once (lists of rows and of weights),
  # compiled with the same sums in the same order: per group 0 (fails), 1
  # (holds, tight), 2 (holds, not tight) or 3 (holds; only the refinement
  # or the relations of exact_balance() can say whether it is tight).
  attr(check, "groups") <- function(rows, weights)
    .Call(C_quorvane_group_checks, x, as.integer(first), as.integer(cls), as.integer(columns),
          as.double(location), as.double(spread), rows, weights, tie_tolerance)
  check
}

# Each group's check in the data's own numbers (rows, weights: lists of
# equal length), as in_data(rows[[g]], weights[[g]]) gives it: FALSE, or
# TRUE with the attribute "tight"; TRUE for every group without in_data
# (data_check's check). Compiled for all groups at once, in R for those
# that only its refinement or relations decide.
checks_of_groups <- function(in_data, rows, weights) {
  if (is.null(in_data)) return(rep(list(TRUE), length(rows)))
  codes <- attr(in_data, "groups")(rows, weights)
  lapply(seq_along(rows), function(g)
    switch(codes[g] + 1L, FALSE, structure(TRUE, tight = TRUE), structure(TRUE, tight = FALSE),
           in_data(rows[[g]], weights[[g]])))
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

# A rigorous bound on how far weights a (signed: sa) on the distinct rows
# `rows` are from balancing, in the data's own numbers: per column, the
# weighted sum of s (x - location) with the rounding those sums can carry
# (compiled, columns on `threads`), then the classes' sum with the
# rounding of its own sum in order.
balance_residual <- function(x, first, columns, location, rows, a, sa, threads = 1L) {
  rounding <- 4 * (length(rows) + 2) * .Machine$double.eps
  gap <- .Call(C_quorvane_column_gaps, x, as.integer(first[rows]), as.integer(columns),
               as.double(location), sa, as.double(a), rounding, as.integer(threads))
  c(gap, abs(sum_in_order(sa)) + rounding * sum_in_order(a))
}

# Whether every check in `checks` (results of data_check) was tight; TRUE
# where none ran.
all_tight <- function(checks) all(vapply(checks, function(k) !isFALSE(attr(k, "tight")), TRUE))

# Whether weights a >= 0 on the distinct rows `rows`, which balance their
# signed rows s (x - location, 1) to within `residual` (a rigorous bound on
# each column's weighted sum, then on the classes' sum), can be corrected
# into an exact balance that keeps every positive weight positive. A
# column that holds one value on every weighted row sums to that value
# times the classes' sum, exactly, and balances with it; on the other
# columns and the classes' sum, q in all, a correction d on q of the rows
# (the heaviest, taken far from dependent) with
# sum_i (a_i + d_i) s_i (x_i - location, 1) = 0 in exact arithmetic
# exists where those q rows are independent, and |d| stays below half the
# least of their weights. With M those q rows (columns scaled exactly by
# powers of two to their spreads), d = -M^-1 r, and
# |M^-1| <= |C| / (1 - |I - C M|) for the computed inverse C, every
# rounding of that bound allowed for (M's entries are the rounded centred
# data, within an ulp of the exact). So the weighted hulls of the two
# classes meet in the data's own numbers: with weights on every row, the
# classes overlap. FALSE where the weighted rows lie on a common
# hyperplane that no column shows (collinear rows, say): the bound cannot
# reach an exact balance there.
exact_balance <- function(x, first, cls, columns, location, spread, rows, a, residual) {
  weighted <- which(a > 0)
  if (!length(weighted)) return(FALSE)
  at <- first[rows[weighted]]
  # most columns vary within the first few weighted rows: only a column
  # that does not is read on every one of them
  few <- at[seq_len(min(length(at), 64L))]
  varies <- vapply(columns, function(j) {
    v <- x[at[1L], j]
    any(x[few, j] != v) || any(x[at, j] != v)
  }, TRUE)
  exact_balance_on(x, first, cls, columns, location, spread, rows, a, residual, varies)
}

# The k weighted rows (positions `weighted` of rows) of the largest weights
# a, ties to the earlier row: the first k of their order by weight, found
# among the rows at least as heavy as the k-th, which are few where many
# rows share the least weight.
heaviest_rows <- function(a, rows, weighted, k) {
  w <- a[weighted]
  if (length(w) > 4L * k) {
    at <- length(w) - k + 1L   # the k-th largest, without a negated copy
    kth <- sort(w, partial = at)[at]
    weighted <- weighted[w >= kth]
    w <- a[weighted]
  }
  weighted[utils::head(order(-w, rows[weighted], method = "radix"), k)]
}

# exact_balance() on the columns `varies`, the others balancing with the
# classes' sum.
exact_balance_on <- function(x, first, cls, columns, location, spread, rows, a, residual, varies,
                             relations = 1L, polish = TRUE) {
  u <- .Machine$double.eps / 2
  weighted <- which(a > 0)
  at <- first[rows[weighted]]
  k <- sum(varies)
  q <- k + 1L
  ex <- -floor(log2(spread[varies]))
  collect_young(x)
  heavy <- heaviest_rows(a, rows, weighted, 8L * q)
  if (length(heavy) < q) return(FALSE)
  v <- matrix(1, length(heavy), q)
  for (j in seq_len(k)) {
    col <- which(varies)[j]
    v[, j] <- times_pow2(x[first[rows[heavy]], columns[col]] - location[col], ex[j])
  }
  v <- v * class_signs(cls[rows[heavy]])
  grow <- 1 + 4 * q * u
  r <- max(c(times_pow2(residual[which(varies)], ex), residual[length(residual)])) * grow
  bound <- .Call(C_quorvane_exact_bound, v, as.double(a[heavy]), r)
  if (bound$status == -1L) {
    # rows on one line or plane that the columns do not show: where that
    # holds exactly, one column sums as the others do, and balances with them
    if (relations == 0L || q > 4L) return(FALSE)
    fewer <- independent_rows(v, q - 1L, a[heavy])
    if (is.null(fewer)) return(FALSE)
    drop <- exact_relation(x, at, columns[varies], first[rows[heavy[fewer]]])
    if (is.null(drop)) return(FALSE)
    varies[which(varies)[drop]] <- FALSE
    return(exact_balance_on(x, first, cls, columns, location, spread, rows, a, residual, varies,
                            relations - 1L))
  }
  if (bound$status == -2L) return(FALSE)
  if (bound$status == 1L) return(TRUE)
  basis <- bound$basis
  cm <- bound$inverse
  # weights balanced only to a program's accuracy: one step of refinement
  # on the q rows (in floating point; the check that follows is rigorous)
  if (!polish || length(rows) > polish_rows) return(FALSE)
  s <- class_signs(cls[rows])
  sa <- a * s
  lean <- c(vapply(which(varies), function(j)
    times_pow2(sum_in_order(sa * (x[first[rows], columns[j]] - location[j])), -floor(log2(spread[j]))),
    0), sum_in_order(sa))
  step <- -times_vector(cm, lean)
  b <- a
  b[heavy[basis]] <- b[heavy[basis]] + step
  if (!all(b[heavy[basis]] > 0)) return(FALSE)
  exact_balance_on(x, first, cls, columns, location, spread, rows, b,
                   balance_residual(x, first, columns, location, rows, b, b * s), varies,
                   relations, polish = FALSE)
}
# Refinement costs a pass over the weighted rows in R: up to this many.
polish_rows <- 1e5

# q rows of v far from dependent, by Gram-Schmidt with the largest
# remaining part of a row times its weight first (sums in order: the same
# rows on every machine); NULL where fewer than q stand out of the others'
# span.
independent_rows <- function(v, q, weight = rep(1, nrow(v)))
  .Call(C_quorvane_independent_rows, v, as.integer(q), as.double(weight))

# Where the rows `at` of x (columns `columns`, with a constant column 1)
# lie exactly on one hyperplane through the q - 1 rows `through` (the
# normal from their cofactors; checked on every row in exact arithmetic),
# the column whose part of the normal is largest: its weighted sum follows
# from the others' and the classes' sum. NULL where no such relation holds
# exactly.
exact_relation <- function(x, at, columns, through) {
  pts <- cbind(x[through, columns, drop = FALSE], 1)
  q <- ncol(pts)
  normal <- vapply(seq_len(q), function(l) (-1)^(l + 1) * small_det(pts[, -l, drop = FALSE]), 0)
  if (!all(is.finite(normal)) || all(normal[-q] == 0)) return(NULL)
  if (!all(exactly_zero(cbind(x[at, columns, drop = FALSE], 1), normal))) return(NULL)
  which.max(abs(normal[-q]))
}

# The determinant of a 1 x 1, 2 x 2 or 3 x 3 matrix by its cofactors.
small_det <- function(m) {
  switch(nrow(m),
         m[1, 1],
         m[1, 1] * m[2, 2] - m[1, 2] * m[2, 1],
         m[1, 1] * (m[2, 2] * m[3, 3] - m[2, 3] * m[3, 2]) -
           m[1, 2] * (m[2, 1] * m[3, 3] - m[2, 3] * m[3, 1]) +
           m[1, 3] * (m[2, 1] * m[3, 2] - m[2, 2] * m[3, 1]))
}

# Whether each row of m times g is exactly 0: every product split into two
# doubles (Dekker's product, no fused multiply-add), the pieces added into
# a nonoverlapping expansion (Shewchuk's growth by exact sums), which sums
# to 0 exactly when every piece is 0. Values far beyond 2^900 or below
# 2^-900, where the splits could overflow or lose bits, are not decided:
# FALSE.
exactly_zero <- function(m, g) {
  size <- c(abs(m[m != 0]), abs(g[g != 0]))
  if (length(size) && (max(size) > 2^450 || min(size) < 2^-450)) return(rep(FALSE, nrow(m)))
  split <- function(v) {
    t <- v * 134217729
    hi <- t - (t - v)
    list(hi = hi, lo = v - hi)
  }
  two_sum <- function(a, b) {
    s <- a + b
    bb <- s - a
    list(s = s, e = (a - (s - bb)) + (b - bb))
  }
  pieces <- list()
  for (l in seq_along(g)) {
    a <- m[, l]
    p <- a * g[l]
    sa <- split(a)
    sg <- split(g[l])
    err <- sa$lo * sg$lo - (((p - sa$hi * sg$hi) - sa$lo * sg$hi) - sa$hi * sg$lo)
    pieces <- c(pieces, list(p, err))
  }
  e <- matrix(0, nrow(m), 0)
  for (b in pieces) {
    grown <- matrix(0, nrow(m), ncol(e) + 1L)
    carry <- b
    for (i in seq_len(ncol(e))) {
      t <- two_sum(carry, e[, i])
      grown[, i] <- t$e
      carry <- t$s
    }
    grown[, ncol(e) + 1L] <- carry
    e <- grown
  }
  rowSums(e != 0) == 0
}
