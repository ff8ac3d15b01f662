# The lower bound and its certificates: never above the true minimum, each
# certificate valid when recomputed from the data.


test_that("in one dimension the bound meets the exact count, duplicates and ties included", {
  skip_if_no_lp()
  set.seed(5)
  for (case in cases(1:12, 1:3)) {
    n <- sample(c(8, 30, 80), 1)
    x <- round(rnorm(n), sample(c(0, 1, 2), 1))
    y <- as.integer(x + rnorm(n, sd = sample(c(0.3, 1, 3), 1)) > 0)
    if (length(unique(y)) < 2) next
    r <- quorv(cbind(x = x), y)
    truth <- brute_count(x, y)
    expect_identical(r$count, as.integer(truth), info = case)   # exact in one dimension
    expect_lte(r$lower, r$count)
    check_certificates(r, cbind(x = x))
  }
})

test_that("the bound never exceeds the count and every certificate holds, p = 2 to 4", {
  skip_if_no_lp()
  set.seed(6)
  for (case in cases(1:10, 1:2)) {
    n <- sample(c(20, 60, 150), 1); p <- sample(2:4, 1)
    x <- matrix(round(rnorm(n * p), 1), n, dimnames = list(NULL, paste0("v", seq_len(p))))
    x <- rbind(x, x[seq_len(n %/% 5), , drop = FALSE])          # duplicates
    y <- as.integer(x[, 1] + rnorm(nrow(x), sd = 0.8) > 0)
    r <- quorv(x, y, ndir = 300)
    expect_lte(r$lower, r$count)
    # a proof that no hyperplane separates completely is a meeting of the hulls too
    if (r$verdict$verdict == "overlap" || isTRUE(r$verdict$exact)) expect_gte(r$lower, 1L)
    check_certificates(r, x)
  }
})

test_that("observations that coincide with opposite classes are counted by multiplicity", {
  skip_if_no_lp()
  x <- cbind(a = c(0, 0, 0, 0, 0, 1, 2, 3, -1), b = c(1, 1, 1, 1, 1, 0, 2, 1, 0))
  y <- c(1, 1, 1, 0, 0, 1, 1, 0, 0)
  r <- quorv(x, y)
  expect_gte(r$lower, 2L)                 # two class-0 copies against three class-1 copies
  check_certificates(r, x)
})

test_that("print states an exact count or an interval, with what proves it", {
  skip_if_no_lp()
  exact <- quorv(am ~ wt + hp, data = mtcars)
  expect_identical(c(exact$lower, exact$upper), c(1L, 1L))
  expect_output(print(exact), "1 of 32 observations \\(3.1%\\), proven the least")
  expect_match(paste(capture.output(print(summary(exact))), collapse = " "),
               "The count is exact: at least 1 observation must go")
  set.seed(1)
  x <- matrix(rnorm(400), 200)
  y <- as.integer(x[, 1] + rnorm(200) > 0)
  r <- quorv(x, y, ndir = 50, refine = FALSE)
  if (r$lower < r$count)
    expect_output(print(r), sprintf("between %d and %d", r$lower, r$count))
  sep <- quorv(am ~ wt + qsec, data = mtcars)
  expect_identical(c(sep$lower, sep$upper), c(0L, 0L))
})

test_that("equal rows of both classes bound the count by the smaller class of each group", {
  set.seed(3)
  x <- matrix(sample(0:2, 600, TRUE), 300, 2)
  y <- rbinom(300, 1, 0.5)
  key <- paste(x[, 1], x[, 2])
  free <- sum(vapply(split(y, key), function(k) min(sum(k == 0), sum(k == 1)), 0))
  r <- quorv(x, y)
  expect_gte(r$lower, free)
  expect_lte(r$lower, r$count)
  # without a program, the bound is exactly that sum, and each group it
  # packs is a pair of equal rows of opposite classes
  z <- unique(x)
  row <- match(key, paste(z[, 1], z[, 2]))
  cls <- rep(0:1, each = nrow(z))
  mult <- c(tabulate(row[y == 0], nrow(z)), tabulate(row[y == 1], nrow(z)))
  zz <- rbind(z, z)[mult > 0, , drop = FALSE]
  b <- quorvane:::lower_bound(zz, cls[mult > 0], mult[mult > 0], programs = FALSE)
  expect_identical(b$lower, as.integer(free))
  for (cert in b$certificates) {
    expect_identical(zz[cert$rows[1], ], zz[cert$rows[2], ])
    expect_setequal(cls[mult > 0][cert$rows], 0:1)
  }
})

test_that("beyond the exact search's size the packing sees the rows nearest the threshold", {
  nearest <- quorvane:::nearest_rows
  near <- c(5, 0.1, 3, 0.1, 2, 9)
  expect_identical(nearest(c(1L, 2L, 3L, 4L, 5L, 6L), 3L, near), c(2L, 4L, 5L))
  expect_identical(nearest(c(1L, 3L, 6L), 2L, near), c(1L, 3L))
  expect_identical(nearest(c(6L, 2L), 5L, near), c(6L, 2L))            # all of them
  expect_identical(nearest(1:10, 4L, NULL), quorvane:::spread_rows(1:10, 4L))
  skip_if_no_clp()
  # a thousand small programs from R: minutes under valgrind, which the
  # programs' own tests cover there
  skip_if(light, "6000 rows and their nearest-row groups")
  set.seed(11)
  x <- matrix(rnorm(6000 * 3), 6000, dimnames = list(NULL, c("a", "b", "c")))
  y <- as.integer(x %*% c(1, -1, 0.5) + rnorm(6000) > 0)
  r <- quorv(x, y)
  expect_gt(r$distinct_rows, quorvane:::max_exact_rows)
  # where the classes meet, most programs find a group (a spread of the
  # rows found 11 in the 25 programs); before them, each wrong row and its
  # nearest rows of the other class find hundreds, so the bound grows with
  # the data (25 programs alone stopped near 25)
  expect_gt(r$lower, 200L)
  expect_lte(r$lower, r$count)
  # every group holds, recomputed from the data
  check_spread_of_certificates(r, x, 60)
})

test_that("beyond the exact search's size the packing's programs follow the search's work", {
  skip_if_no_lp()
  skip_if(light, "6000 rows in 40 columns, twice")
  d <- gen_overlap(3, 6000, 40, 2)
  ns <- asNamespace("quorvane")
  original <- ns$lower_bound
  allowed <- integer()
  unlockBinding("lower_bound", ns)
  on.exit({ assign("lower_bound", original, ns); lockBinding("lower_bound", ns) })
  assign("lower_bound", function(..., work) {
    b <- original(..., work = work)
    allowed <<- c(allowed, work$programs)
    expect_lte(b$programs, work$programs)
    b
  }, ns)
  # a program sees 1050 rows in 42 dimensions (1.85e6 units): 4000
  # directions allow 15 of them, 30 directions the floor's 10 (25 before)
  long <- quorv(d$x, d$y, ndir = 4000)
  short <- quorv(d$x, d$y, ndir = 30)
  expect_identical(allowed, c(15L, 10L))
  expect_gte(short$lower, 1L)
  expect_lte(short$lower, long$lower)
})

test_that("a wrong row's nearest rows come from a window along the line, at one cost at every n", {
  skip_if_no_clp()
  skip_if(light, "40,000 rows and their nearest-row groups")
  set.seed(1)
  x <- matrix(rnorm(4e4 * 5), 4e4, dimnames = list(NULL, letters[1:5]))
  y <- as.integer(x %*% rep(1, 5) + rnorm(4e4) > 0)
  r <- quorv(x, y)
  # a pass over every row of the other class for each wrong row allowed
  # some 400 of them in the budget (412 groups); the window allows three
  # times as many for the same work
  expect_gt(r$lower, 700L)
  expect_lte(r$lower, r$count)
  check_spread_of_certificates(r, x, 40)
})

test_that("the nearest rows: capacity left, ties in order, the window along the line", {
  nearest <- function(centre, k, places = NULL, at = 0, window = 5L, cap = c(1L, 0L, 1L, 1L, 1L))
    .Call("quorvane_nearest_rows", matrix(c(0, 1, 1, 2, 5), 1), centre, places, at, window,
          1:5, cap, k, PACKAGE = "quorvane")
  # row 2 is used up; rows 1 and 4 tie at distance 1: the first of them
  expect_identical(nearest(1, 2L), c(1L, 3L))
  expect_identical(nearest(1, 3L), c(1L, 3L, 4L))
  expect_identical(nearest(1, 9L), c(1L, 3L, 4L, 5L))       # fewer rows left than asked
  expect_identical(nearest(1, 2L, cap = rep(0L, 5)), integer())
  # a window of 2 rows placed nearest 4.9: the 3rd and 4th
  expect_identical(nearest(1, 2L, places = c(0, 1, 1, 2, 5), at = 4.9, window = 2L), 3:4)
  expect_identical(nearest(1, 2L, places = c(0, 1, 1, 2, 5), at = -3, window = 2L), 1L)
})

test_that("a wrong row inside the hull of its nearest rows of the other class is a group", {
  skip_if_no_clp()
  groups <- function(cap, seeds, alike = 0L)
    .Call("quorvane_neighbour_groups", matrix(c(0, 1, 2, 5), 4), c(0L, 1L, 0L, 1L), cap, seeds,
          list(c(1L, 3L), c(2L, 4L)), NULL, 4L, alike, 10L, 0L, 1e-7, PACKAGE = "quorvane")
  # 1 lies between 0 and 2: used once, the least capacity of its rows; the
  # second time row 2 has none left, and 5 lies in no hull of class 0
  g <- groups(c(2L, 1L, 3L, 1L), c(2L, 4L, 2L))
  expect_identical(g$rows, list(c(2L, 1L, 3L)))
  expect_identical(g$weights, list(c(1, 0.5, 0.5)))
  expect_identical(g$times, 1L)
  expect_identical(g$cap, c(1L, 0L, 2L, 1L))
  # twice where every row has two copies
  expect_identical(groups(rep(2L, 4), 2L)$times, 2L)
  # fewer than p + 1 rows of the other class left: no program
  expect_length(groups(c(0L, 1L, 3L, 1L), 2L)$rows, 0L)
  # 2.5 lies beyond class 0's hull [0, 2]; with its own class's nearest
  # row, 1.5, the classes' hulls meet at 2
  apart <- function(alike)
    .Call("quorvane_neighbour_groups", matrix(c(0, 2, 2.5, 1.5), 4), c(0L, 0L, 1L, 1L), rep(1L, 4),
          3L, list(1:2, 3:4), NULL, 2L, alike, 10L, 0L, 1e-7, PACKAGE = "quorvane")
  expect_length(apart(0L)$rows, 0L)
  met <- apart(1L)
  expect_identical(met$rows, list(c(3L, 2L, 4L)))
  expect_equal(met$weights[[1]], c(0.5, 1, 0.5))
  expect_identical(met$cap, c(1L, 0L, 0L, 0L))
})
