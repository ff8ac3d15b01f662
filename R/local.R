# A local search from the best direction so far: small turns of it, each
# counted along its line as the search counts, the first that lowers the
# count kept and turned from in its turn; the turns shrink after a run that
# finds nothing. On large data the random directions rarely land at the
# least count's bottom, and a turn of a few degrees often goes lower.

# The counts it may make: local_work units, a count costing n p (its line)
# for n distinct rows in p columns, at most local_counts; none under 10.
local_work <- 1e8
local_counts <- 200L
local_budget <- function(n, p) {
  counts <- min(local_counts, floor(local_work / (as.double(n) * p)))
  if (counts < 10) 0L else as.integer(counts)
}

# Turns of a size drawn from a sequence of its own (a multiplicative
# congruential generator, exact in doubles), so that equal arguments give
# equal turns on every machine and the user's random numbers are untouched:
# each entry the sum of four uniforms on (-1, 1), about normal.
turns <- function(count, p, seed = 20270101) {
  m <- 2147483647
  state <- seed
  u <- numeric(4L * count * p)
  for (k in seq_along(u)) {
    state <- (16807 * state) %% m
    u[k] <- 2 * state / m - 1
  }
  matrix(colSums(matrix(u, 4L)), p)
}

# From unit direction v (standardised units) with count `count`, `counts`
# turns: v + size * turn, kept when its count is lower; the size starts at
# 0.05 and halves after 10 turns in a row that find nothing, down to 1e-4.
# Returns the best direction and its count.
local_search <- function(v, count, z, cls, mult, counts, threads = 1L) {
  v <- v / sqrt(sum(v^2))
  steps <- turns(counts, length(v))
  size <- 0.05
  misses <- 0L
  for (k in seq_len(counts)) {
    turned <- v + size * steps[, k]
    found <- line_count(turned, z, cls, mult, threads, below = count)$count  # a bound where it loses
    if (found < count) {
      v <- turned / sqrt(sum(turned^2))
      count <- found
      misses <- 0L
    } else if ((misses <- misses + 1L) >= 10L) {
      size <- size / 2
      misses <- 0L
      if (size < 1e-4) break
    }
  }
  list(v = v, count = count)
}

# The local search from the best candidate (or the search's direction), a
# candidate in its turn ("local search"), when refinement is asked for and
# the count is positive.
local_phase <- function(cand, rows, fit, settings) {
  counts <- local_budget(nrow(rows$z), ncol(rows$z))
  start <- if (!is.null(cand$best)) cand$best$v
           else if (fit$direction_found) unname(fit$direction * fit$scale)
  if (!settings$refine || counts == 0L || is.null(start) || cand$count == 0L) return(invisible())
  phase("quorv: local search")
  found <- local_search(start, cand$count, rows$z, rows$cls, rows$w, counts, settings$threads)
  if (found$count < cand$count) cand$consider(found$v, "local search")
  invisible()
}
