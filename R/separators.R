# The predictors that alone separate: under complete or quasi-complete
# separation, the smallest set of the model's columns that, with the
# intercept, separates the classes the way the whole model does. Every set
# of one, two and three columns is tried in turn, as far as the work budget
# goes: one column by its own line (every threshold along it counted), more
# by the verdict's programs, each answer checked as the verdict's are. Where
# no such small set separates, columns are dropped one at a time while the
# rest still separate. The set is proven smallest when every smaller set
# was proven not to separate that way.

# For the verdict `kind` ("complete" or "quasi-complete") on the phase's
# rows: the kept columns' names that separate alone (`columns`; all of them
# when no smaller set was found) and whether no smaller set does
# (`smallest`). in_data(S) checks a certificate in the data's numbers on
# the kept columns S.
separating_columns <- function(kind, rows, kept, in_data) {
  p <- length(kept)
  if (p < 2L) return(list(columns = kept, smallest = TRUE))
  if (!nzchar(lp_solver())) return(list(columns = kept, smallest = FALSE))
  # one column costs a sort; more, programs: each on the spread costs one
  # unit of the budget, each on all rows as many as the spread's multiple
  spent <- 0
  afford <- function(k, seen = nrow(rows$z)) {
    if (k > 1L) spent <<- spent + seen / separators_spread
    spent <= separators_programs
  }
  proven <- TRUE   # every set tried so far proven not to separate
  spread <- spread_rows(seq_len(nrow(rows$z)), separators_spread)
  for (k in seq_len(min(3L, p - 1L))) {
    for (set in utils::combn(p, k, simplify = FALSE)) {
      if (!afford(k, length(spread))) return(greedy_separators(kind, rows, kept, in_data, afford))
      # rows that do not separate keep all of them from separating: a
      # spread of the rows first, the rest only where it separates
      alone <- separates_alone(kind, rows, set, in_data(set), spread)
      if (isTRUE(alone) && length(spread) < nrow(rows$z)) {
        if (!afford(k)) return(greedy_separators(kind, rows, kept, in_data, afford))
        alone <- separates_alone(kind, rows, set, in_data(set))
      }
      if (isTRUE(alone)) return(list(columns = kept[set], smallest = proven))
      if (is.na(alone)) proven <- FALSE
    }
  }
  # every smaller set tried (p <= 4) and none separates: all of them are needed
  if (p <= 4L) return(list(columns = kept, smallest = proven))
  greedy_separators(kind, rows, kept, in_data, afford)
}

# Whether the kept columns `set` alone separate the rows `among` (all by
# default) as `kind` says: TRUE (a direction that does, counted), FALSE
# (proven not: overlap weights, or along one column every threshold
# counted), NA when the programs cannot tell.
separates_alone <- function(kind, rows, set, in_data, among = seq_len(nrow(rows$z))) {
  z <- rows$z[among, set, drop = FALSE]
  cls <- rows$cls[among]
  w <- rows$w[among]
  if (length(set) == 1L && kind == "complete")
    return(line_count(1, z, cls, w)$count == 0L)
  v <- decide_verdict(z, cls, function(r, a) in_data(among[r], a))
  # weights that hold only within the tie tolerance prove nothing
  if (identical(v$verdict, "overlap")) return(if (isFALSE(attr(v$weights, "tight"))) NA else FALSE)
  if (!identical(v$verdict, "separating")) return(NA)
  if (kind == "quasi-complete") return(TRUE)
  q <- length(v$direction)
  if (line_count(v$direction[-q], z, cls, w)$count == 0L) return(TRUE)
  # quasi-complete only: no complete separation where that is proven
  if (isTRUE(v$exact)) FALSE else NA
}

# Columns dropped one at a time, the last first, while the rest still
# separate as `kind` says and the budget (`afford`) lasts. Not proven
# smallest.
greedy_separators <- function(kind, rows, kept, in_data, afford) {
  keep <- seq_along(kept)
  for (j in rev(seq_along(kept))) {
    if (length(keep) == 1L) break
    rest <- setdiff(keep, j)
    if (!afford(length(rest))) break
    if (isTRUE(separates_alone(kind, rows, rest, in_data(rest)))) keep <- rest
  }
  list(columns = kept[keep], smallest = FALSE)
}
