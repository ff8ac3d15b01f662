# A direction counted along its line exactly as the search counts (1e-6 tie
# groups, both orientations, weights), and what the line says of the
# observations: the wrong side, the projections, the threshold.

# Each distinct row's first observation, for `row` (each observation's
# distinct row, 1..n): match(seq_len(n), row) without its hash table, which
# costs five times as much at 10^7 observations. Assigned from the last
# observation back, the first one of each row is written last.
first_observations <- function(row, n) {
  first <- rep(NA_integer_, n)
  first[rev(row)] <- rev(seq_along(row))
  first
}

# The standardised distinct rows (first occurrences `first`), as the search
# saw them before any reduction: (x - median) / scale, subtracting first, in
# the routine's units u (each column scaled here by its power of two, as the
# search scaled it: the same numbers as in the data's units, without their
# overflow); compiled, one pass over each column, columns on `threads`.
standardised_rows <- function(u, fit, kept_idx, first, threads = 1L) {
  .Call(C_quorvane_standardised_rows, u$x, as.integer(first), as.integer(kept_idx),
        as.double(u$ex), as.double(fit$location), as.double(fit$scale), as.integer(threads))
}

# The count along direction v (standardised units, one entry per kept
# column) for the distinct rows z of classes cls with multiplicities mult: the
# unit direction, its line (sums in column order, from 0) and the routine's
# count with its tie groups and threshold (the line ordered on `threads`).
# With `below`, a line that buckets of its range prove to count at least
# that many is not ordered: its count is that bound ($at_least), without
# groups or threshold. Where the classes lie apart along the line by more
# than a tie group, the count is 0 and the rows are not ordered either:
# each row's group is then its side (1 below the cut, 2 above), which is
# what the sides read.
line_count <- function(v, z, cls, mult, threads = 1L, below = NULL) {
  v <- v / sqrt(sum(v^2))
  line <- .Call(C_quorvane_project_line, z, as.double(v))
  # the classes stand for the signs: a sign counts only as 1 (class 1) or not
  cls <- as.integer(cls)
  mult <- as.integer(mult)
  r <- .Call(C_quorvane_apart_line, line, cls, mult) %||%
    .Call(C_quorvane_count_line, line, cls, mult, as.integer(threads),
          if (is.null(below)) NA_integer_ else as.integer(below))
  c(r, list(line = line, v = v))
}

# The same, with the wrong-side observations where the count is below
# `below` and `sides_below` (several passes over every observation: a
# candidate that loses needs none, nor its exact count: a bound at least
# `below` stands for it).
count_along <- function(v, z, cls, fit, threads = 1L, below = Inf, sides_below = below) {
  r <- line_count(v, z, cls, fit$multiplicity, threads,
                  below = if (below < .Machine$integer.max) below)
  list(count = r$count, v = r$v,
       sides = if (r$count < min(below, sides_below))
         line_sides(r$line, r$group, r$cut_after, r$ones_above, cls == 1L, fit$row))
}

# What a line of distinct rows says of the observations: which lie on the
# wrong side of its threshold, their projections and the threshold's value.
# With class 1 expected above the threshold, a row is wrong when it lies below
# and is of class 1, or above and of class 0; the other way round otherwise.
# The threshold lies halfway between the groups on either side of the cut,
# or beyond the ends when every row lies on one side (compiled: one pass
# over the observations, where in R each field took several).
line_sides <- function(line, group, cut_after, ones_above, class1, row_of)
  .Call(C_quorvane_line_sides, line, group, as.integer(cut_after), ones_above, class1,
        as.integer(row_of))

# Whether two distinct values of different classes lie within the tie
# tolerance of the spread of each other (so that a threshold between them
# is not counted).
close_across_classes <- function(v, cls, spread) {
  o <- order(v)
  gap <- diff(v[o])
  any(gap > 0 & gap <= 2 * tie_tolerance * spread & diff(cls[o]) != 0)
}
