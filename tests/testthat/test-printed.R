# What print() and summary() say of each kind of answer, word for word: a
# change of wording shows in review as a change of these snapshots.

test_that("print and summary of each kind of answer", {
  skip_if_no_lp()
  complete <- quorv(am ~ wt + qsec, data = mtcars)
  quasi <- quorv(y ~ x, data = data.frame(x = c(1, 2, 3, 3, 4, 5), y = c(0, 0, 0, 1, 1, 1)))
  overlap <- quorv(am ~ wt + hp, data = mtcars)
  set.seed(2)
  x <- matrix(rnorm(3000 * 5), ncol = 5)
  y <- as.integer(x %*% rnorm(5) + rnorm(3000, sd = 2) > 0)
  interval <- quorv(x, y)
  unchecked <- quorv(am ~ wt + hp, data = mtcars, certificate = FALSE)
  residuals <- quorv(cbind(x = c(1, 2, 3, 4, 5, 6)), c(1, 3, 2, 5, 4, 6), theta = c(1, 0))
  expect_snapshot({
    complete
    summary(complete)
    quasi
    summary(quasi)
    overlap
    summary(overlap)
    interval
    unchecked
    residuals
  })
})

test_that("a complete separation's signs: fixed, either, and not weighed", {
  skip_if_no_lp()
  either <- quorv(low ~ ., data = MASS::birthwt)
  set.seed(5)
  g <- matrix(rnorm(300 * 30), 300)
  y <- as.integer(g %*% seq_len(30) + 0.5 > 0)
  unweighed <- quorv(g, y)
  expect_snapshot({
    either
    unweighed
  })
})

test_that("aggregated data: the classes named as glm takes them, each group's uses counted", {
  skip_if_no_lp()
  # equal rows of both classes: the first group forces 3 removals, the second 1
  agg <- quorv(cbind(s, f) ~ x, data.frame(s = c(5, 1), f = c(3, 4), x = c(0, 1)))
  expect_identical(agg$classes, c("f (failures)", "s (successes)"))
  expect_identical(agg$case_names, c("1 (s)", "1 (f)", "2 (s)", "2 (f)"))
  # each class's observations, not its cases
  expect_identical(summary(agg)$class_sizes, c(7, 6))
  expect_snapshot({
    agg
    summary(agg)
  })
})

test_that("the exact sweep's proofs, in the plane and in space, and its hedge", {
  skip_if_no_lp()
  plane <- quorv(am ~ wt + hp, data = mtcars, time_limit = 60)
  g <- gen_overlap(4, 40, 3, 1)
  space <- quorv(g$x, g$y, time_limit = 60)
  # rows equal up to the last bit that a line separates, by less than the ties
  x <- rbind(c(1, 1), c(1, 1) * (1 + 2^-52), c(0, 0), c(-1, .5), c(.5, -1), c(3, 3),
             c(2.5, 3.5), c(3.5, 2))
  y <- c(0, 1, 0, 0, 0, 1, 1, 1)
  hedged <- quorv(x, y, time_limit = 60)
  expect_snapshot({
    plane
    summary(plane)
    space
    summary(space)
    hedged
    summary(hedged)
  })
})
