# A lower bound on the count, with its proof: subsets of distinct rows whose
# two classes' convex hulls meet, packed so that no row is used more often
# than its multiplicity. Each such subset forces one removal: along any unit
# direction the weighted means of its two classes project within the
# hulls' distance of each other, while separating them in the count's sense
# would put every class-1 row more than 1e-6 (a tie group apart) beyond
# every class-0 row, and so the means too. So the number of subsets packed
# is at most the count of any direction.

# The weighted means of a certificate's classes must agree to this, in the
# standardised coordinates (well inside the count's 1e-6, so that the
# rotations of a dimension reduction cannot matter).
hull_tolerance <- 1e-7

# lambda >= 0 on the given rows with sum_i lambda_i s_i (z_i, 1) = 0 and
# sum_i lambda_i = 1 (a basic solution: at most p + 2 rows), or NULL.
# Of those, the one of least cost'lambda (cost: one per row asked for).
# Clp stops at `iterations` (a program stopped finds nothing) or `seconds`.
lp_meeting <- function(z, cls, rows, cost = numeric(length(rows)), iterations = 0,
                       seconds = 0) {
  if (lp_solver() == "clp")
    return(clp_program(z, cls, "meeting", rows, cost = cost, iterations = iterations,
                       seconds = seconds))
  a <- signed_rows(z, cls)[rows, , drop = FALSE]
  r <- lpSolve::lp("min", cost, rbind(t(a), 1), rep("=", ncol(a) + 1L),
                   c(rep(0, ncol(a)), 1))
  if (r$status == 0) r$solution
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

# How many rows, at most, a program of the packing sees besides the wrong
# one, for n distinct rows in p dimensions: every row where an exact search
# may build on the groups; above that, 25 per row that a group in p
# dimensions can hold (p + 2), those nearest the best direction's threshold,
# where the two classes meet (see nearest_rows): a program that small
# settles in a fraction of a big one's time and, on those rows, finds a
# group most times (at 10^4 x 20, 19 groups in 25 programs, against 11 on a
# spread of 200 per row in three times the time).
packing_rows <- function(n, p) if (n <= max_exact_rows) n else as.integer(packing_share * (p + 2L))
packing_share <- 25L

# The `most` of `rows` nearest the threshold (`nearness`: each distinct
# row's distance from it; the first in row order among equals), in row
# order; a spread of them without it.
nearest_rows <- function(rows, most, nearness) {
  if (is.null(nearness) || length(rows) <= most) return(spread_rows(rows, most))
  sort(rows[order(nearness[rows])[seq_len(most)]])
}

# Equal rows of both classes project to one value along any direction, so
# to one tie group, and one class's copies of them all lie on the wrong
# side: a group of equal rows forces min(m0, m1) removals, m0 and m1 its
# copies of each class. Each pair of a class-0 and a class-1 row of such a
# group is a certificate (hulls meeting at a point, distance 0), used as
# many times as both have copies left (`cap`, multiplicities), and pairing
# them in turn packs min(m0, m1) per group. Rows are equal when every
# standardised coordinate is, found by one radix ordering of the rows (and,
# with in_data, when the data's own numbers tie too: see data_check).
duplicate_certificates <- function(z, cls, cap, in_data = NULL) {
  none <- list(certificates = list(), cap = cap)
  if (nrow(z) < 2L || ncol(z) == 0L) return(none)
  # a column without a repeated value leaves no two rows equal (one hashing
  # pass, where continuous data end)
  if (!anyDuplicated(z[, 1L])) return(none)
  o <- do.call(order, c(unname(lapply(seq_len(ncol(z)), function(j) z[, j])),
                        list(method = "radix")))
  zo <- z[o, , drop = FALSE]
  differs <- rowSums(zo[-1L, , drop = FALSE] != zo[-nrow(zo), , drop = FALSE]) > 0
  group <- cumsum(c(TRUE, differs))
  both <- tapply(cls[o], group, function(k) any(k == 1L) && any(k == 0L))
  mixed <- which(group %in% as.integer(names(both)[both]))
  if (!length(mixed)) return(none)
  found <- list()
  groups <- split(o[mixed], group[mixed])
  zeros <- lapply(groups, function(rows) rows[cls[rows] == 0L])
  ones <- lapply(groups, function(rows) rows[cls[rows] == 1L])
  checked <- if (!is.null(in_data)) tied_in_data(zeros, ones, attr(in_data, "pairs"))
  for (g in seq_along(groups)) {
    zero <- zeros[[g]]
    one <- ones[[g]]
    tight <- TRUE
    if (!is.null(in_data)) {
      if (!checked$hold[g]) next
      tight <- checked$tight[g]
    }
    i <- 1L; j <- 1L
    while (i <= length(zero) && j <= length(one)) {
      a <- zero[i]; b <- one[j]
      times <- min(cap[a], cap[b])
      if (times > 0L) {
        cap[c(a, b)] <- cap[c(a, b)] - times
        found[[length(found) + 1L]] <- list(rows = c(b, a), weights = c(1, 1), distance = 0,
                                            times = as.integer(times), tight = tight)
      }
      if (cap[a] == 0L) i <- i + 1L
      if (cap[b] == 0L) j <- j + 1L
    }
  }
  list(certificates = found, cap = cap)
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

# The work budget of the packing for n distinct rows in p dimensions: how
# many programs it solves, and the simplex iterations of each (a program
# that needs more finds nothing). Fixed numbers, not a clock, so that the
# bound is the same on every machine and load. A program's work grows with
# the rows it sees times (p + 2)^2, so the programs are as many as 4e7 such
# units allow, within 25..400 (about a third of a second of programs on the
# machines bench/phases.R was run on); above the exact search's size, where
# no exact search builds on the groups and each moves a bound far below the
# count little, 25. Never more than 1e8 units in all: with p in the hundreds
# one program costs more than that, and the bound rests on the verdict and
# the equal rows alone. Each stops after 50 (p + 2) + rows/4 simplex
# iterations.
packing_budget <- function(n, p) {
  seen <- packing_rows(n, p)
  unit <- as.double(seen) * (p + 2)^2
  least <- min(25, floor(1e8 / unit))
  programs <- if (n > max_exact_rows) least else min(400, max(least, floor(4e7 / unit)))
  list(programs = as.integer(programs), iterations = 50L * (p + 2L) + seen %/% 4L)
}

# Whether the seconds since `started` pass the user's cap (`cap`; 0: none).
past_cap <- function(started, cap) cap > 0 && proc.time()[["elapsed"]] - started > cap

# Packs certificates until a program finds no meeting among the rows it
# sees (on large data those nearest the best direction's threshold, by
# `nearness`, besides the wrong row: see packing_rows), the budget's
# programs are solved or `most` certificates
# are found; the user's cap of `seconds` (0: none) stops it sooner, and then
# the bound may differ on another machine. Every
# certificate must hold a row that the best direction leaves on the wrong
# side (`wrong`, distinct rows), so each is first sought with one such row
# and otherwise only rows on the right side: as many of those as can be
# packed make the bound meet the count. Then any meeting among the rows
# left. The groups of equal rows of both classes come first, without a
# program (`programs = FALSE`: only those). Returns the bound, the
# certificates (distinct rows, weights, how many times each is used), the
# programs solved and what stopped the packing: "" (no meeting left),
# "budget" (its programs, or `most`) or "time limit".
lower_bound <- function(z, cls, mult, wrong = rep(FALSE, nrow(z)),
                        budget = packing_budget(nrow(z), ncol(z)), most = 500L,
                        programs = TRUE, seconds = 0, in_data = NULL, nearness = NULL) {
  free <- duplicate_certificates(z, cls, mult, in_data)
  cap <- free$cap
  found <- free$certificates
  bound <- sum(vapply(found, `[[`, 0L, "times"))
  if (!programs)
    return(list(lower = bound, certificates = found, programs = 0L, stopped = ""))
  started <- proc.time()[["elapsed"]]
  solved <- 0L
  stopped <- function() {
    if (past_cap(started, seconds)) "time limit"
    else if (solved >= budget$programs || length(found) - length(free$certificates) >= most)
      "budget"
    else ""
  }
  out_of_time <- function() nzchar(stopped())
  pack <- function(rows, cost = numeric(length(rows))) {
    solved <<- solved + 1L
    left <- if (seconds > 0) max(0.01, seconds - (proc.time()[["elapsed"]] - started)) else 0
    lambda <- lp_meeting(z, cls, rows, cost, budget$iterations, left)
    if (is.null(lambda)) return(FALSE)
    cert <- meeting_certificate(z, cls, rows, lambda, in_data)
    if (is.null(cert)) return(FALSE)
    times <- min(cap[cert$rows])
    cap[cert$rows] <<- cap[cert$rows] - times
    bound <<- bound + times
    found[[length(found) + 1L]] <<- c(cert, list(times = times))
    TRUE
  }
  # the rows a program may see, chosen once; those used up drop out (no
  # vector as long as the data per program)
  seen <- packing_rows(nrow(z), ncol(z))
  right <- nearest_rows(which(!wrong), seen, nearness)
  every <- nearest_rows(seq_len(nrow(z)), seen, nearness)
  for (r in which(wrong)) {
    while (cap[r] > 0L && !out_of_time()) {
      rows <- c(r, right[cap[right] > 0L])
      before <- cap[r]
      packed <- pack(rows, c(-1, numeric(length(rows) - 1L)))  # as much weight on r as can be
      if (!packed || cap[r] == before) break
    }
    if (out_of_time()) break
  }
  while (!out_of_time()) {
    rows <- every[cap[every] > 0L]
    if (length(unique(cls[rows])) < 2L || !pack(rows)) break
  }
  list(lower = bound, certificates = found, programs = solved, stopped = stopped())
}

# The budget for n distinct rows in p dimensions: 40 rounds of a 0/1
# program of at most 500 branch-and-bound nodes, 4000 nodes in all, 20
# groups sought between two rounds, and as many linear programs seeking
# groups as 4e7 / (n (p + 2)^2) allow (the packing's rule), within
# 200..1500: on small data they cost little, and they are what most proofs
# wait for.
exact_budget <- function(n, p) {
  programs <- as.integer(min(1500, max(200, floor(4e7 / (n * (p + 2)^2)))))
  list(rounds = 40L, nodes = 500L, all_nodes = 4000L, meetings = 20L, programs = programs)
}

# The exact minimum by implicit hitting sets: the checked certificates found
# so far are subsets of which every answer must remove a whole distinct row
# (all its copies); a least-weight set of rows hitting each of them (a 0/1
# program) is a lower bound. Without those rows, either two classes still
# meet (a new certificate, checked, joins the rest) or the rest separate: a
# direction found for them is counted with the count itself, and when that
# count equals the hitting set's weight, the minimum is proven. Bounded by
# work (`budget`: 0/1 programs, the nodes of each, the programs of the
# meetings sought between them), so that the same arguments give the same
# answer on every machine; the user's cap of `seconds` (0: none) stops it
# sooner. Returns the status ("proven", "budget", "time limit", "not
# settled"), the best lower bound, the subsets, the directions found and,
# when proven, a direction reaching the bound.
exact_minimum <- function(z, cls, mult, subsets, upper, budget = exact_budget(nrow(z), ncol(z)),
                          seconds = 0, in_data = NULL) {
  started <- proc.time()[["elapsed"]]
  out_of_time <- function() past_cap(started, seconds)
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
  programs <- 0L  # the linear programs of the meetings sought
  nodes <- 0L     # of the 0/1 programs' branch and bound
  for (round in seq_len(budget$rounds)) {
    if (out_of_time()) return(stop_with("time limit"))
    left <- if (seconds > 0) max(seconds - (proc.time()[["elapsed"]] - started), 0.01) else 0
    if (nodes >= budget$all_nodes) return(stop_with("budget"))
    h <- hitting_set(subsets, mult, chosen, nodes = min(budget$nodes, budget$all_nodes - nodes),
                     seconds = left)
    if (is.null(h)) return(stop_with("not settled"))
    nodes <- nodes + h$nodes
    lower <- max(lower, h$bound)
    if (lower >= upper) return(stop_with("proven", bound = upper))
    if (!h$optimal) return(stop_with(if (out_of_time()) "time limit" else "budget"))
    # Grow the family without the 0/1 program: add the groups met among the
    # rows left and take a row of each into the set greedily, until the rows
    # left separate. Only then is the program solved again.
    chosen <- h$rows
    repeat {
      if (programs >= budget$programs) return(stop_with("budget"))
      added <- meetings_among(z, cls, mult, setdiff(seq_len(nrow(z)), chosen),
                              most = min(budget$meetings, budget$programs - programs),
                              iterations = iterations, in_data = in_data)
      programs <- programs + attr(added, "programs")
      if (!length(added)) break
      subsets <- c(subsets, added)
      chosen <- c(chosen, greedy_hits(added, mult, chosen))
      if (out_of_time()) return(stop_with("time limit"))
    }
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

# The 0/1 solver: Cbc when the package was built with it, else lpSolve; the
# option quorvane.mip = "lpSolve" asks for lpSolve.
mip_solver <- function() {
  if (!identical(getOption("quorvane.mip"), "lpSolve") && nzchar(.Call(C_quorvane_solvers)[["mip"]]))
    return("cbc")
  if (requireNamespace("lpSolve", quietly = TRUE)) "lpSolve" else ""
}

# A lower bound on the weight of a lightest set of rows meeting every group:
# a group that shares no row with another is met by its lightest row, and
# only the others go to the 0/1 program, whose bound adds to theirs (on
# binary columns at 10^6 rows, 42,628 pairs of equal rows, a few linked:
# 63 s for the whole program before). NULL when the program fails.
hitting_bound <- function(subsets, mult, nodes, seconds) {
  uses <- tabulate(unlist(subsets), nbins = length(mult))
  linked <- vapply(subsets, function(s) any(uses[s] > 1L), TRUE)
  alone <- sum(vapply(subsets[!linked], function(s) as.double(min(mult[s])), 0))
  if (!any(linked)) return(as.integer(alone))
  h <- hitting_set(subsets[linked], mult, nodes = nodes, seconds = seconds)
  if (is.null(h)) NULL else as.integer(alone + h$bound)
}

# A least-weight set of distinct rows meeting every subset, started from the
# rows `start`: its rows, weight, whether it is proven least (`optimal`) and
# `bound`, a weight no lighter set reaches (the solver's, rounded up: the
# weights are integers). Cbc stops at `nodes` of its branch and bound, at
# `seconds` (each 0: none) or at an interrupt; lpSolve has no limit. NULL
# when no set was found. No subsets: the empty set.
hitting_set <- function(subsets, mult, start = integer(), nodes = 0, seconds = 0) {
  if (!length(subsets))
    return(list(rows = integer(), weight = 0L, optimal = TRUE, bound = 0L, nodes = 0L))
  solver <- mip_solver()
  if (!nzchar(solver)) return(NULL)
  cols <- sort(unique(unlist(subsets)))
  weight <- as.double(mult[cols])
  if (solver == "cbc") {
    r <- .Call(C_quorvane_hitting_set, lapply(subsets, function(s) match(s, cols)), weight,
               as.integer(match(start[start %in% cols], cols)), c(as.double(seconds), nodes))
    if (is.null(r)) interrupted()   # the solver looks for an interrupt at each node
    chosen <- cols[r$chosen]
    bound <- as.integer(ceiling(r$bound - 1e-6))
    optimal <- r$optimal
    nodes <- r$nodes
  } else {
    a <- matrix(0, length(subsets), length(cols))
    for (k in seq_along(subsets)) a[k, match(subsets[[k]], cols)] <- 1
    r <- lpSolve::lp("min", weight, a, rep(">=", nrow(a)), rep(1, nrow(a)), all.bin = TRUE)
    if (r$status != 0) return(NULL)
    chosen <- cols[r$solution > 0.5]
    optimal <- TRUE
    bound <- as.integer(round(r$objval))
    nodes <- 0L   # lpSolve has no node limit
  }
  # the cover is checked here: every subset is hit
  if (!length(chosen) || !all(vapply(subsets, function(s) any(s %in% chosen), TRUE)))
    return(NULL)
  total <- as.integer(sum(mult[chosen]))
  list(rows = chosen, weight = total, optimal = optimal || bound >= total,
       bound = min(bound, total), nodes = nodes)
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
