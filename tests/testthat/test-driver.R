# The whole call's order of phases.

test_that("a proof of complete separation comes before the search and spares it", {
  skip_if_no_lp()
  set.seed(3)
  x <- matrix(rnorm(600), 200)
  y <- as.integer(drop(x %*% c(1, -2, 1)) > 0)
  decided <- new.env()
  ns <- asNamespace("quorvane")
  suppressMessages(trace("decide_verdict", where = ns, print = FALSE,
                         tracer = bquote(assign("calls", .(decided)$calls + 1L, envir = .(decided)))))
  on.exit(suppressMessages(untrace("decide_verdict", where = ns)), add = TRUE)
  r <- quorv(x, y)
  expect_identical(c(r$count, r$subsets, r$lower), c(0L, 0L, 0L))
  expect_match(r$found_by, "logistic fit")
  expect_true("search" %in% names(r))
  expect_null(r$search)
  line <- drop(x %*% r$direction)
  expect_true(max(line[y == 0]) < min(line[y == 1]) || max(line[y == 1]) < min(line[y == 0]))
  expect_false(any(wrong_side_of(r)))
  expect_output(print(summary(r)), "no random search was needed")
  searched <- quorv(x, y, certificate = FALSE)     # the search on request
  expect_identical(searched$subsets, 1000L)
  expect_gte(searched$search$count, searched$count)
  # otherwise the search runs, and the verdict decided before it is the answer's
  y[c(5, 50, 150)] <- 1L - y[c(5, 50, 150)]
  decided$calls <- 0L
  o <- quorv(x, y)
  expect_identical(decided$calls, 1L)
  expect_identical(o$subsets, 1000L)
  expect_identical(o$verdict$verdict, "overlap")
  expect_identical(o$verdict, quorv(x, y, certificate = "verdict")$verdict)
})
