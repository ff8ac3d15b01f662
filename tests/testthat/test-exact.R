# The exact search: the least count where it can prove it, never above the
# count nor below the bound, against brute force on small data.

test_that("the exact search proves the minimum where it can, and stays within the bounds", {
  skip_if_no_lp()
  set.seed(9)
  for (case in cases(1:8, 1:2)) {
    n <- sample(c(20, 40), 1); p <- sample(1:3, 1)
    x <- matrix(round(rnorm(n * p), 1), n, dimnames = list(NULL, paste0("v", seq_len(p))))
    y <- as.integer(x[, 1] + rnorm(n, sd = 0.7) > 0)
    if (length(unique(y)) < 2) next
    r <- quorv(x, y, ndir = 100, time_limit = 5)
    expect_lte(r$lower, r$count)
    # exact in one dimension, unless a stalled machine stopped the packing at its clock
    if (p == 1 && !r$lower_stopped) expect_identical(r$lower, r$count)
    if (r$exact$status == "proven") expect_identical(r$lower, r$count, info = case)
    for (s in r$exact$subsets) expect_true(length(unique(r$class[s])) == 2L)
    check_certificates(r, x)
    # the search alone never beats the exact answer
    expect_gte(r$search$count, r$count)
  }
  expect_error(quorv(am ~ wt + hp, data = mtcars, time_limit = -1), "`time_limit` must be")
  off <- quorv(am ~ wt + hp + drat + qsec, data = mtcars, time_limit = 0)
  expect_true(off$exact$status %in% c("not run", "proven"))
})

test_that("brglm2's endometrial: 8 observations, proven, fewer than the search finds", {
  skip_if_no_lp()
  skip_if_not_installed("brglm2")
  skip_if(quorvane:::mip_solver() != "cbc", "the exact search runs in Cbc")
  data("endometrial", package = "brglm2", envir = environment())
  r <- quorv(HG ~ NV + PI + EH, data = endometrial, time_limit = 5)
  expect_identical(c(r$lower, r$count), c(8L, 8L))
  expect_identical(r$verdict$verdict, "quasi-complete")
  expect_gt(r$search$count, 8L)
})

test_that("groups sharing no row are met by their lightest row; only the rest need the program", {
  skip_if(quorvane:::mip_solver() != "cbc", "the 0/1 program runs in Cbc")
  subsets <- list(1:2, 3:4, 5:6, c(7L, 8L), c(8L, 9L), c(7L, 9L))
  mult <- c(2L, 1L, 1L, 3L, 5L, 4L, 1L, 2L, 2L)
  expect_identical(quorvane:::hitting_bound(subsets, mult, nodes = 500),
                   quorvane:::hitting_set(subsets, mult)$bound)
  expect_identical(quorvane:::hitting_bound(subsets[1:3], mult, 500), 1L + 1L + 4L)
  set.seed(8)
  for (k in 1:20) {   # random groups over few rows, most of them linked
    rows <- sample(4:30, 1)
    subsets <- replicate(sample(3:12, 1), sort(sample(rows, sample(2:3, 1))), simplify = FALSE)
    mult <- sample(1:4, rows, TRUE)
    expect_identical(quorvane:::hitting_bound(subsets, mult, 500),
                     quorvane:::hitting_set(subsets, mult, nodes = 500)$bound, info = k)
  }
})

# The least number of observations whose removal leaves the rest strictly
# separable (a margin above 1e-7 along a direction of the box |b| <= 1, in
# the standardised coordinates), by trying every set of k removals, k =
# 0, 1, ..., up to `most`; NA when more are needed.
brute_minimum <- function(z, cls, most) {
  a <- cbind(z, 1) * ifelse(cls == 1L, 1, -1)
  q <- ncol(a)
  separable <- function(keep) {
    # max t over a_i b >= t, -1 <= b <= 1, b = u - w with u, w >= 0
    k <- a[keep, , drop = FALSE]
    con <- rbind(cbind(k, -k, -1), cbind(diag(q), diag(0, q), 0), cbind(diag(0, q), diag(q), 0))
    r <- lpSolve::lp("max", c(rep(0, 2 * q), 1), con,
                     c(rep(">=", nrow(k)), rep("<=", 2 * q)), c(rep(0, nrow(k)), rep(1, 2 * q)))
    r$status == 0 && r$objval > 1e-7
  }
  for (k in 0:most) {
    sets <- if (k == 0) list(integer()) else utils::combn(length(cls), k, simplify = FALSE)
    for (s in sets) if (separable(setdiff(seq_along(cls), s))) return(k)
  }
  NA_integer_
}

test_that("the count, the bound and every exact claim agree with brute force, p = 2 to 4", {
  skip_if_no_lp()
  claims <- 0L
  for (seed in cases(1:10, 1:3)) {
    set.seed(seed)
    n <- sample(10:16, 1); p <- sample(2:4, 1)
    x <- matrix(round(rnorm(n * p), 1), n, p, dimnames = list(NULL, paste0("v", seq_len(p))))
    # rounded: ties in every column
    x[n, ] <- x[1, ]                            # and a duplicate row
    y <- as.integer(x %*% rnorm(p) + rnorm(n, sd = 0.6) > 0)
    if (length(unique(y)) < 2) next
    r <- quorv(x, y, time_limit = 30)
    z <- sweep(sweep(x[, r$kept, drop = FALSE], 2, r$location), 2, r$scale, "/")
    truth <- brute_minimum(z, y, most = r$count)
    info <- paste("seed", seed)
    expect_false(is.na(truth), info = info)   # the count's own removals always separate
    expect_gte(r$count, truth)
    expect_lte(r$lower, truth)
    if (identical(r$lower, r$count)) {
      claims <- claims + 1L
      expect_identical(r$count, truth, info = info)
    }
  }
  expect_gt(claims, 0L)
})

test_that("the exact search's proven bound is the one it reports, never above the count", {
  skip_if_no_lp()
  # one pair of equal rows of opposite classes, three copies each: every
  # hitting set weighs 3, above the count of 2 it is given, so the search
  # proves the count itself
  r <- quorvane:::exact_minimum(matrix(0, 2, 1), c(0L, 1L), c(3L, 3L), list(1:2), upper = 2L)
  expect_identical(r$status, "proven")
  expect_identical(r$lower, 2L)
  expect_identical(sum(names(r) == "lower"), 1L)
})

test_that("without the exact search, a lightest set meeting the groups still bounds", {
  skip_if(quorvane:::mip_solver() != "cbc", "no Cbc")
  # three groups in a triangle of rows: the packing holds one of them, but
  # any set of rows meeting all three has two (among more rows than the
  # search takes on when the bounds are far apart)
  cand <- new.env()
  cand$count <- 40L
  n <- quorvane:::few_rows + 1L
  rows <- list(z = matrix(0, n, 1), cls = rep(c(0L, 1L, 0L), length.out = n), w = rep(1L, n))
  bounds <- list(lower = 1L, certificates = list(list(rows = 1:2), list(rows = 2:3),
                                                list(rows = c(1L, 3L))))
  exact <- quorvane:::exact_phase(cand, rows, bounds, quorvane:::call_budget(60))
  expect_identical(exact$status, "not run")
  expect_identical(exact$lower, 2L)
  expect_length(exact$subsets, 3L)
})

test_that("on few rows the hitting sets lift a bound far below the count", {
  skip_if_no_lp()
  skip_if_not_installed("MASS")
  skip_if_not_installed("lpSolve")
  skip_if(quorvane:::mip_solver() != "cbc", "the exact search runs in Cbc")
  r <- quorv(type ~ ., data = MASS::Pima.tr, time_limit = 60)
  # the packing alone proves 13 of 35, too far apart for the search on
  # more rows; its rounds here prove more
  expect_identical(r$lower_by, "hitting set")
  expect_gte(r$lower, 16L)
  expect_lte(r$lower, r$count)
  expect_true(r$lower_tight)
  # every group the bound rests on holds rows of both classes whose hulls
  # meet: an independent program finds weights of 1 per class balancing
  x <- scale(model.matrix(type ~ ., MASS::Pima.tr)[, -1])
  for (s in r$exact$subsets) {
    one <- r$class[s] == 1L
    expect_true(any(one) && any(!one))
    a <- t(x[s, , drop = FALSE] * ifelse(one, 1, -1))
    meet <- lpSolve::lp("min", rep(0, length(s)), rbind(a, one, !one), rep("=", nrow(a) + 2L),
                        c(rep(0, nrow(a)), 1, 1))
    expect_identical(meet$status, 0L)
  }
})
