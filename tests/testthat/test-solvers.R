# The solvers: the same answers from Clp or Cbc and from lpSolve.

test_that("the 0/1 program finds the lightest hitting set with either solver", {
  # three disjoint pairs and a triangle over rows 7..9 with multiplicities:
  # the pairs need one row each (the lighter), the triangle two rows
  subsets <- list(1:2, 3:4, 5:6, c(7L, 8L), c(8L, 9L), c(7L, 9L))
  mult <- c(2L, 1L, 1L, 3L, 5L, 4L, 1L, 2L, 2L)
  solvers <- c(if (nzchar(.Call(quorvane:::C_quorvane_solvers)[["mip"]])) "cbc", "lpSolve")
  for (solver in solvers) {
    old <- options(quorvane.mip = if (solver == "lpSolve") "lpSolve")
    h <- quorvane:::hitting_set(subsets, mult, start = 1:9)
    options(old)
    expect_identical(h$weight, 1L + 1L + 4L + 1L + 2L, info = solver)
    expect_true(h$optimal, info = solver)
    expect_identical(h$bound, h$weight, info = solver)
    expect_true(all(vapply(subsets, function(s) any(s %in% h$rows), TRUE)), info = solver)
  }
  expect_identical(quorvane:::hitting_set(list(), mult)$weight, 0L)
})

test_that("the k smallest values are the first k of their order, ties to the earlier", {
  smallest <- quorvane:::smallest_positions
  set.seed(11)
  for (case in 1:400) {
    n <- sample(1:40, 1)
    # few distinct values (ties, both zeros) and now and then a missing one
    v <- sample(c(round(rnorm(8), 1), -0, 0), n, TRUE)
    if (case %% 7 == 0) v[sample(n, 1)] <- NA
    k <- sample(0:(n + 1), 1)
    expect_identical(smallest(v, k), sort(order(v)[seq_len(min(k, n))]), info = case)
  }
})
