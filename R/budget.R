# The budget of one call. Each phase may spend a fixed amount of work, set
# by the data's size in units of its own (programs, simplex iterations,
# branch-and-bound nodes, rounds), never by the clock, so that the answer is
# the same on every machine, load, thread count and cluster. Over the lower
# bound and the exact search the user's cap of `time_limit` seconds (0: no
# cap, and then no exact search) is the one safety net that may end a phase
# sooner, and then the answer may differ on another machine: the budget
# records what stopped each phase, and the answer says when the cap did.
# This file is the only one that reads a clock.

# effort: the user's factor on the work of the exact phases (the exact
# search and the sweep), 1 by default.
call_budget <- function(time_limit = 0, effort = 1) {
  budget <- new.env(parent = emptyenv())
  budget$cap <- time_limit
  budget$effort <- effort
  budget$started <- NA_real_
  budget$stopped <- character()   # by phase: "budget" (its work) or "time limit"
  budget
}

# The clock: seconds elapsed, for the cap and for reports of how long a
# phase took, which nothing of the answer depends on.
clock_seconds <- function() proc.time()[["elapsed"]]

# The seconds that evaluating `expr` took.
seconds_taken <- function(expr) {
  started <- clock_seconds()
  force(expr)
  clock_seconds() - started
}

# The cap starts with the phases it covers.
start_cap <- function(budget) budget$started <- clock_seconds()

# Whether the cap has run out (never without a cap, nor before it starts).
past_cap <- function(budget)
  budget$cap > 0 && !is.na(budget$started) && clock_seconds() - budget$started > budget$cap

# The seconds left of the cap, as a solver's own limit: 0 (none) without a
# cap, at least 0.01 once it has run out.
cap_left <- function(budget) {
  if (!(budget$cap > 0)) return(0)
  used <- if (is.na(budget$started)) 0 else clock_seconds() - budget$started
  max(0.01, budget$cap - used)
}

# Records what stopped `phase`: "budget", "time limit", or "" (nothing: it
# finished its work).
stopped_by <- function(budget, phase, why) {
  if (nzchar(why)) budget$stopped[[phase]] <- why
  invisible(why)
}

# Whether the cap stopped any phase.
time_limited <- function(budget) any(budget$stopped == "time limit")

# What stopped a phase whose solver gave up before it proved its answer:
# the cap when it has run out, else the phase's own work.
unfinished <- function(budget) if (past_cap(budget)) "time limit" else "budget"

# The work of the lower bound's packing for n distinct rows in p
# dimensions: how many programs it solves, and the simplex iterations of
# each (a program that needs more finds nothing). A program's work grows
# with the rows it sees times (p + 2)^2, so the programs are as many as 4e7
# such units allow, within 25..400; above the exact search's size, where no
# exact search builds on the groups and each moves a bound far below the
# count little, 25, and no more than packing_share_of_search of the
# search's work (`searched`: directions drawn x n x p; a unit of the
# packing costs some 8 of the search's) or packing_floor units allow. Never
# more than 1e8 units in all: with p in the hundreds one program costs more
# than that, and the bound rests on the verdict and the equal rows alone.
# Each stops after 50 (p + 2) + rows/4 simplex iterations.
packing_budget <- function(n, p, searched = Inf) {
  seen <- packing_rows(n, p)
  unit <- as.double(seen) * (p + 2)^2
  least <- min(25, floor(1e8 / unit))
  programs <- if (n > max_exact_rows)
                min(least, floor(max(packing_floor, packing_share_of_search * searched) / unit))
              else min(400, max(least, floor(4e7 / unit)))
  list(programs = as.integer(programs), iterations = 50L * (p + 2L) + seen %/% 4L)
}
packing_share_of_search <- 0.03
packing_floor <- 2e7

# The work of the exact search for n distinct rows in p dimensions: at
# most 40 rounds of a 0/1 program of at most 1000 branch-and-bound nodes,
# 4000 nodes in all, 20 groups sought between two rounds, within one pool
# of 7.5e7 units (under a second) that the programs of both kinds draw on
# as they need. A node costs the square of the groups the 0/1 program
# holds (its rows and the columns its pivots touch); a linear program
# seeking a group n (p + 2)^2, and 5e4 more for the check of the group it
# finds (on small data, most of its cost); the check that the rows left
# separate, a verdict over them, that of `rest_programs` such programs. On
# a few hundred rows most of the pool goes to the 0/1 programs, whose last
# rounds lift the bound beyond the packing; on wide data to the linear
# programs. The user's effort multiplies each.
exact_budget <- function(n, p, effort = 1)
  list(rounds = as.integer(ceiling(40 * effort)), nodes = as.integer(ceiling(1000 * effort)),
       all_nodes = as.integer(min(.Machine$integer.max, ceiling(4000 * effort))),
       work = 7.5e7 * effort, program = as.double(n) * (p + 2)^2 + 5e4, meetings = 20L)
rest_programs <- 5

# The nodes a 0/1 program over `groups` groups may take, after `used` nodes
# and `spent` units of the pool so far.
nodes_left <- function(work, groups, used = 0, spent = 0)
  as.integer(max(0, min(work$all_nodes - used, floor((work$work - spent) / max(groups, 1)^2))))
node_cost <- function(nodes, groups) as.double(nodes) * as.double(groups)^2
# The linear programs seeking groups the pool still allows after `spent`:
# they leave a fifth of it to a last 0/1 program over the groups they find.
programs_left <- function(work, spent) max(0, floor((0.8 * work$work - spent) / work$program))

# The elastic program's work over all its rounds: simplex iterations times
# the program's columns times p + 1, summed. Its cost follows the search's
# own, `drawn` directions over n rows in p columns (a unit of each takes
# about as long as one of the other), within 2e7 units (some 25 ms, what
# small data need) and 1e9: where the search was short, a program that
# long rarely beats the refits (at 10^4 x 50 it spent 1.2 s for a count
# above theirs).
elastic_work <- 1e9
elastic_budget <- function(drawn, n, p)
  min(elastic_work, max(2e7, as.double(drawn) * n * p))

# Refits go on while each gains at least a thousandth of the count or a row
# for each refit_work units of its Newton steps (a step costs n ((p + 1)^2
# + 300): the products of the cross-product, and the exponential, logarithm
# and weights of each row): on large data one refit costs much for a
# handful of rows, where on small data each costs little and with many
# columns each gains a percent or more.
refit_gain <- 1000
refit_work <- 5e8
refit_paid <- function(gain, count, n, p)
  gain >= min(count / refit_gain, refit_steps * n * ((p + 1)^2 + 300) / refit_work)

# The work of finding the columns that alone separate: one column costs a
# sort of the rows, a set of two or three a program, first on a spread of
# separators_spread rows (where a set that cannot separate most often
# shows it), counted as one, then on all rows where it separates the
# spread, counted as rows / separators_spread; at most separators_programs
# in all.
separators_programs <- 60
separators_spread <- 1000L

# The signs of a complete separation's coefficients: at most this much
# work, in units of one program on separators_spread rows of 50 columns
# (a program costs its rows times columns in those units, at least 1; a
# pass over every row a unit per 5e7 entries; the verdict through the
# data's origin, which merges and checks every row, 1 + one per 7e4
# entries of the data).
signs_work <- 20

# The QR that finds aliased columns (for the diverging coefficients) costs
# rows times (p + 1)^2, and two copies of the rows; beyond this (10^5 rows
# at p = 13, 5 x 10^4 at p = 19) aliasing is not looked for.
aliasing_work <- 2e7

# Wide data: each direction decomposes a p x p matrix, about p^3 steps, so
# the default number of directions is what 4e8 such steps allow (1000 up to
# p = 73, 14 at p = 300, 1 from p = 737); an ndir given is kept.
wide_ndir <- function(p) as.integer(max(1, min(1000, floor(4e8 / max(1, p)^3))))

# The turn of a line about every one of n distinct rows in the plane costs
# about n^2 log2(n) signs, of a plane about the line through every pair of
# them in space n^3 log2(n) / 2: in the plane it runs where that is at most
# 1.2e9 (n of about 8,000: under a second up to 2,000 rows, a few seconds
# beyond), in space at most 6e7 (n of about 250, under a second), on one
# thread; the user's effort multiplies both.
sweep_work <- c(plane = 1.2e9, space = 6e7)
sweep_affordable <- function(n, p, effort = 1) {
  n <- as.double(max(n, 2))
  if (p == 2L) n^2 * log2(n) <= effort * sweep_work[["plane"]]
  else n^3 / 2 * log2(n) <= effort * sweep_work[["space"]]
}
