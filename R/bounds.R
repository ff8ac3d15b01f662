# A lower bound on the count, with its proof: subsets of distinct rows whose
# two classes' convex hulls meet, packed so that no row is used more often
# than its multiplicity. Each such subset forces one removal: along any unit
# direction the weighted means of its two classes project within the
# hulls' distance of each other, while separating them in the count's sense
# would put every class-1 row more than 1e-6 (a tie group apart) beyond
# every class-0 row, and so the means too. So the number of subsets packed
# is at most the count of any direction.

# How many rows, at most, a program of the packing sees besides the wrong
# one, for n distinct rows in p dimensions: every row where an exact search
# may build on the groups; above that, 25 per row that a group in p
# dimensions can hold (p + 2), those nearest the best direction's threshold,
# where the two classes meet (see nearest_rows): a program that small
# settles in a fraction of a big one's work and, on those rows, finds a
# group more often than on an even spread of many more rows.
packing_rows <- function(n, p) if (n <= max_exact_rows) n else as.integer(packing_share * (p + 2L))
packing_share <- 25L

# The `most` of `rows` nearest the threshold (`nearness`: each distinct
# row's distance from it; the first in row order among equals), in row
# order (rows: increasing); a spread of them without it.
nearest_rows <- function(rows, most, nearness) {
  if (is.null(nearness) || length(rows) <= most) return(spread_rows(rows, most))
  if (length(rows) == length(nearness)) return(smallest_positions(nearness, most))  # every row
  sort(rows[smallest_positions(nearness[rows], most)])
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

# Groups that grow with the data: each row the best direction leaves on the
# wrong side (`wrong`), with its 4 (p + 1) nearest rows of the other class
# and its 2 (p + 1) nearest rows of its own (in the standardised
# coordinates, among those not yet used up), holds a group where the two
# classes' hulls meet among them; the meeting program on those rows puts
# as much weight on the wrong row as it can, and settles in a few pivots.
# Its own class's rows find groups where the row alone lies in no hull of
# the other class's (in 10 columns three times as many at 5*10^4 rows). A
# basic solution has at most p + 2 rows, so a group holds no more rows
# either way. Each group found is checked and packed as any other. Above
# the exact search's size, where the programs over many rows stop at their
# budget after a few groups, up to neighbour_rows rows and 30 columns
# (beyond, the programs cost more than the few groups they find). A row's
# nearest rows are sought among the neighbour_window rows of each class
# nearest it along the best direction's line (`along`: each row's place
# from the threshold), so that a row costs the same at every n.
# Budgeted by work in proportion to the data: each row sought costs its
# windows' distances (2 window p), its program (10 k (p + 2)^2 for k
# rows), and the program's setting up and the group's check
# (neighbour_fixed), within neighbour_per_row units per distinct row and
# never less than neighbour_work (at 5 columns some 80 microseconds a row
# sought: every wrong row up to 5*10^4 rows, 6,000 of them at 10^5).
# The search and its programs run in compiled code, with Clp (without it
# the packing's programs alone run); each group it finds is then checked
# in the data's own numbers, and one that fails there gives its rows back.
# Returns the certificates and the capacities left.
neighbour_work <- 3.5e8
neighbour_per_row <- 3000
neighbour_fixed <- 3e4
neighbour_rows <- 1e5
neighbour_columns <- 30L
neighbour_window <- 1000L
neighbour_size <- 4L
neighbour_alike <- 2L
neighbour_groups <- function(z, cls, cap, wrong, iterations, in_data = NULL, along = NULL) {
  k <- neighbour_size * (ncol(z) + 1L)
  alike <- neighbour_alike * (ncol(z) + 1L)
  # each class's rows in the order of their place along the best line, so
  # that a row's candidates are the window of rows nearest it there (rows
  # near it in space are near it along the line); every row without a line
  of_class <- lapply(0:1, function(c) {
    rows <- which(cls == c)
    if (is.null(along)) rows else rows[order(along[rows], rows, method = "radix")]
  })
  window <- as.integer(if (is.null(along)) .Machine$integer.max else max(neighbour_window, 8L * k))
  cap <- as.integer(cap)
  each <- 2 * as.double(min(window, nrow(z))) * ncol(z) + neighbour_fixed +
    10 * (k + alike) * (ncol(z) + 2)^2
  work <- max(neighbour_work, neighbour_per_row * nrow(z))
  sought <- min(sum(wrong), floor(work / each))
  met <- .Call(C_quorvane_neighbour_groups, z, as.integer(cls), cap,
               utils::head(which(wrong), sought), of_class, along, k, alike, window,
               as.integer(iterations), hull_tolerance)
  if (is.logical(met)) interrupted()
  cap <- met$cap
  found <- list()
  checks <- checks_of_groups(in_data, met$rows, met$weights)
  for (g in seq_along(met$rows)) {
    rows <- met$rows[[g]]
    held <- checks[[g]]
    if (!held) {   # not a group in the data's own numbers: its rows go back
      cap[rows] <- cap[rows] + met$times[g]
      next
    }
    found[[length(found) + 1L]] <- list(rows = rows, weights = met$weights[[g]],
                                        distance = met$distance[g], tight = all_tight(list(held)),
                                        times = met$times[g])
  }
  list(certificates = found, cap = cap)
}

# Packs certificates until a program finds no meeting among the rows it
# sees (on large data those nearest the best direction's threshold, by
# `nearness`, besides the wrong row: see packing_rows), the `work`'s
# programs are solved or `most` certificates are found; the call budget's
# cap stops it sooner, and then the bound may differ on another machine.
# Every certificate must hold a row that the best direction leaves on the
# wrong side (`wrong`, distinct rows), so each is first sought with one such
# row and otherwise only rows on the right side: as many of those as can be
# packed make the bound meet the count. Then any meeting among the rows
# left. The groups of equal rows of both classes come first, without a
# program (`programs = FALSE`: only those). Returns the bound, the
# certificates (distinct rows, weights, how many times each is used), the
# programs solved and what stopped the packing: "" (no meeting left),
# "budget" (its programs, or `most`) or "time limit".
lower_bound <- function(z, cls, mult, wrong = rep(FALSE, nrow(z)),
                        work = packing_budget(nrow(z), ncol(z)), most = 500L,
                        programs = TRUE, budget = call_budget(), in_data = NULL,
                        along = NULL) {
  nearness <- if (!is.null(along)) abs(along)
  free <- duplicate_certificates(z, cls, mult, in_data)
  collect_young(z)
  cap <- free$cap
  found <- free$certificates
  if (programs && lp_solver() == "clp" && nrow(z) > max_exact_rows &&
      nrow(z) <= neighbour_rows && ncol(z) <= neighbour_columns && any(wrong)) {
    near <- neighbour_groups(z, cls, cap, wrong, work$iterations, in_data, along)
    cap <- near$cap
    found <- c(found, near$certificates)
  }
  bound <- sum(vapply(found, `[[`, 0L, "times"))
  if (!programs)
    return(list(lower = bound, certificates = found, programs = 0L, stopped = ""))
  solved <- 0L
  stopped <- function() {
    if (past_cap(budget)) "time limit"
    else if (solved >= work$programs || length(found) - length(free$certificates) >= most)
      "budget"
    else ""
  }
  out_of_time <- function() nzchar(stopped())
  pack <- function(rows, cost = numeric(length(rows))) {
    solved <<- solved + 1L
    lambda <- lp_meeting(z, cls, rows, cost, work$iterations, cap_left(budget))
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
  collect_young(z)
  every <- nearest_rows(seq_len(nrow(z)), seen, nearness)
  nearness <- along <- NULL   # on large data each as long as the rows
  collect_young(z)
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

# The lower bound, when asked for and the count is positive; NULL otherwise.
# Its programs follow the search's work, `drawn` directions over the rows.
# What stopped it goes to the call's budget.
bound_phase <- function(cand, rows, certify, budget, drawn) {
  if (cand$count == 0L || !certify) return(NULL)
  phase("quorv: lower bound")
  work <- packing_budget(nrow(rows$z), ncol(rows$z),
                         as.double(drawn) * nrow(rows$z) * ncol(rows$z))
  bounds <- lower_bound(rows$z, rows$cls, as.integer(rows$w),
                        cand$wrong_rows() %||% rep(FALSE, length(rows$cls)), work = work,
                        programs = nzchar(lp_solver()), budget = budget, in_data = rows$in_data,
                        along = cand$along())
  stopped_by(budget, "bound", bounds$stopped)
  bounds
}
