# The exact search: the least count proven by implicit hitting sets over
# the lower bound's groups, where the bounds leave a gap it may close.

# The exact search runs on at most this many distinct rows.
max_exact_rows <- 5000L

# The exact minimum by implicit hitting sets: the checked certificates found
# so far are subsets of which every answer must remove a whole distinct row
# (all its copies); a least-weight set of rows hitting each of them (a 0/1
# program) is a lower bound. Without those rows, either two classes still
# meet (a new certificate, checked, joins the rest) or the rest separate: a
# direction found for them is counted with the count itself, and when that
# count equals the hitting set's weight, the minimum is proven. Bounded by
# `work` (0/1 programs, their nodes, and one pool for them and the programs
# of the meetings sought between them), so that the same arguments give the
# same answer on every machine; the call budget's cap stops it sooner.
# Returns the status ("proven", "budget", "time limit", "not settled"), the
# best lower bound, the subsets, the directions found and, when proven, a
# direction reaching the bound.
exact_minimum <- function(z, cls, mult, subsets, upper,
                          work = exact_budget(nrow(z), ncol(z), budget$effort),
                          budget = call_budget(), in_data = NULL) {
  out_of_time <- function() past_cap(budget)
  lower <- 0L
  found <- list()  # directions separating the rest of a hitting set, for the candidates
  stop_with <- function(status, bound = lower, direction = NULL)
    list(status = status, lower = bound, subsets = subsets, directions = found,
         direction = direction)
  # the direction separating the rows left without `chosen`, counted on all
  # rows, or NULL when they do not separate
  separate_rest <- function(chosen) {
    keep <- setdiff(seq_len(nrow(z)), chosen)
    v <- decide_verdict(z[keep, , drop = FALSE], cls[keep])
    if (!identical(v$verdict, "separating")) return(NULL)
    d <- v$direction[-length(v$direction)]
    list(direction = d, count = line_count(d, z, cls, mult)$count)
  }
  chosen <- integer()
  iterations <- packing_budget(nrow(z), ncol(z))$iterations
  nodes <- 0L     # of the 0/1 programs' branch and bound
  needed <- 0L    # by the last of them
  spent <- 0      # of the work's pool, by programs of both kinds
  # the bound of one last 0/1 program over every group found, on the part
  # of the pool kept back for it
  last_bound <- function() {
    left <- nodes_left(work, length(subsets), nodes, spent)
    if (left <= 0L || left < needed || out_of_time()) return(lower)
    h <- hitting_set(subsets, mult, chosen, nodes = min(work$nodes, left),
                     seconds = cap_left(budget))
    max(lower, h$bound)
  }
  for (round in seq_len(work$rounds)) {
    if (out_of_time()) return(stop_with("time limit"))
    left <- nodes_left(work, length(subsets), nodes, spent)
    # a family that has grown seldom closes in fewer nodes than the last
    # took: a program stopped short of them would prove nothing new
    if (left <= 0L || left < needed) return(stop_with("budget"))
    h <- hitting_set(subsets, mult, chosen, nodes = min(work$nodes, left),
                     seconds = cap_left(budget))
    if (is.null(h)) return(stop_with("not settled"))
    nodes <- nodes + h$nodes
    needed <- h$nodes
    spent <- spent + node_cost(h$nodes, length(subsets))
    lower <- max(lower, h$bound)
    if (lower >= upper) return(stop_with("proven", bound = upper))
    if (!h$optimal) return(stop_with(unfinished(budget)))
    # Grow the family without the 0/1 program: add the groups met among the
    # rows left and take a row of each into the set greedily, until the rows
    # left separate. Only then is the program solved again.
    chosen <- h$rows
    repeat {
      most <- min(work$meetings, programs_left(work, spent + rest_programs * work$program))
      if (most < 1) return(stop_with("budget", bound = last_bound()))
      added <- meetings_among(z, cls, mult, setdiff(seq_len(nrow(z)), chosen), most = most,
                              iterations = iterations, in_data = in_data)
      spent <- spent + attr(added, "programs") * work$program
      if (!length(added)) break
      subsets <- c(subsets, added)
      chosen <- c(chosen, greedy_hits(added, mult, chosen))
      if (out_of_time()) return(stop_with("time limit"))
    }
    spent <- spent + rest_programs * work$program
    rest <- separate_rest(chosen)
    if (is.null(rest)) return(stop_with("not settled"))
    found[[length(found) + 1L]] <- rest$direction
    upper <- min(upper, rest$count)
    if (length(chosen) == length(h$rows)) {   # the least set's rest separates
      if (rest$count == h$weight)
        return(stop_with("proven", bound = rest$count, direction = rest$direction))
      return(stop_with("not settled"))
    }
    if (lower >= upper) return(stop_with("proven", bound = upper, direction = rest$direction))
  }
  stop_with("budget")
}

# Rows that meet every subset not yet met by `chosen`, one after another:
# the row in most of them per copy, lowest row first among equals.
greedy_hits <- function(subsets, mult, chosen) {
  picked <- integer()
  open <- !vapply(subsets, function(s) any(s %in% chosen), TRUE)
  while (any(open)) {
    rows <- unlist(subsets[open])
    hits <- tabulate(rows, length(mult))
    score <- hits / pmax(mult, 1)
    r <- which.max(score)
    picked <- c(picked, r)
    open <- open & !vapply(subsets, function(s) r %in% s, TRUE)
  }
  picked
}

# Checked certificates among the rows `keep`, found one after another as in
# lower_bound (a few at a time, so that each hitting set meets more of them),
# with the programs solved as the attribute "programs".
meetings_among <- function(z, cls, mult, keep, most = 20L, iterations = 0, in_data = NULL) {
  cap <- rep(0L, nrow(z)); cap[keep] <- mult[keep]
  out <- list()
  solved <- 0L
  while (length(out) < most) {
    rows <- which(cap > 0L)
    if (length(unique(cls[rows])) < 2L) break
    solved <- solved + 1L
    lambda <- lp_meeting(z, cls, rows, iterations = iterations)
    cert <- if (!is.null(lambda)) meeting_certificate(z, cls, rows, lambda, in_data)
    if (is.null(cert)) break
    cap[cert$rows] <- cap[cert$rows] - min(cap[cert$rows])
    out[[length(out) + 1L]] <- structure(cert$rows, tight = cert$tight)
  }
  structure(out, programs = solved)
}

# A lower bound on the weight of a lightest set of rows meeting every group:
# a group that shares no row with another is met by its lightest row, and
# only the others go to the 0/1 program, whose bound adds to theirs (on
# binary columns equal rows come in many pairs, few of them linked, and the
# whole program would cost far more). The program stops at `nodes` or at
# the call budget's cap, and its bound holds either way; what stopped it
# goes to the budget. NULL when the program fails.
hitting_bound <- function(subsets, mult, nodes, budget = call_budget()) {
  uses <- tabulate(unlist(subsets), nbins = length(mult))
  linked <- vapply(subsets, function(s) any(uses[s] > 1L), TRUE)
  alone <- sum(vapply(subsets[!linked], function(s) as.double(min(mult[s])), 0))
  if (!any(linked)) return(as.integer(alone))
  h <- hitting_set(subsets[linked], mult, nodes = nodes, seconds = cap_left(budget))
  if (is.null(h) || !h$optimal) stopped_by(budget, "hitting set", unfinished(budget))
  if (is.null(h)) return(NULL)
  as.integer(alone + h$bound)
}

# The exact search where the bounds leave a gap it may close (see hopeful),
# on at most max_exact_rows rows, within what is left of the call budget's
# cap; the directions it finds are candidates. What stopped it goes to the
# budget.
exact_phase <- function(cand, rows, bounds, budget) {
  exact <- list(status = if (cand$count == 0L) "proven" else "not run")
  subsets <- lapply(bounds$certificates, `[[`, "rows")
  wanted <- !is.null(bounds) && bounds$lower < cand$count && budget$cap > 0 &&
    nrow(rows$z) <= max_exact_rows && hopeful(bounds$lower, cand$count, nrow(rows$z))
  # lpSolve's 0/1 programs have no node limit and do not see Ctrl-C: without
  # Cbc the exact search would have no budget, so it does not run
  if (wanted && mip_solver() != "cbc") {
    exact$status <- "no solver"
  } else if (wanted) {
    phase("quorv: exact search")
    took <- seconds_taken(exact <- if (!past_cap(budget))
      exact_minimum(rows$z, rows$cls, as.integer(rows$w), subsets, cand$count, budget = budget,
                    in_data = rows$in_data)
      else list(status = "time limit", lower = 0L, subsets = subsets))
    for (d in exact$directions) cand$consider(d, "exact search")
    exact$seconds <- took
    if (exact$status %in% c("budget", "time limit"))
      stopped_by(budget, "exact search", exact$status)
  } else if (!is.null(bounds) && bounds$lower == cand$count) {
    exact$status <- "proven"
  } else if (!is.null(bounds) && length(bounds$certificates) && mip_solver() == "cbc") {
    # no exact search, but its first step still bounds: a lightest set of
    # rows meeting every checked group weighs at least what the packing
    # proves, often more
    work <- exact_budget(nrow(rows$z), ncol(rows$z), budget$effort)
    met <- hitting_bound(subsets, as.integer(rows$w),
                         nodes = min(work$nodes, nodes_left(work, length(subsets))), budget = budget)
    if (!is.null(met) && met > bounds$lower)
      exact <- list(status = "not run", lower = min(met, cand$count), subsets = subsets)
  }
  exact
}

# Whether the exact search has a chance within its budget on n distinct
# rows: the bounds at most a quarter of the count apart (8 at least).
# Farther apart, its rounds add groups a few at a time and stop at the
# budget far from either; but on at most few_rows rows the whole budget
# costs under a second, and its 0/1 programs over the groups found lift
# the bound well beyond the packing's.
hopeful <- function(lower, count, n = Inf)
  n <= few_rows || count - lower <= max(8L, count %/% 4L)
few_rows <- 500L
