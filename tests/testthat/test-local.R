# The local search: small turns of the best direction, each counted as the
# search counts; never a higher count, the same turns everywhere.

test_that("turns come from a sequence of their own: the same each time, R's seed untouched", {
  set.seed(5); before <- .Random.seed
  a <- quorvane:::turns(3, 4)
  expect_identical(.Random.seed, before)
  expect_identical(a, quorvane:::turns(3, 4))
  expect_identical(dim(a), c(4L, 3L))
  expect_true(all(abs(a) < 4) && sd(as.vector(quorvane:::turns(200, 5))) > 0.9)
})

test_that("from a direction turned off the best, the local search goes lower, never higher", {
  g <- gen_overlap(7, 3000, 4, 1)
  z <- scale(g$x); cls <- g$y; w <- rep(1L, nrow(z))
  count_of <- function(v) quorvane:::line_count(v, z, cls, w)$count
  best <- drop(coef(glm.fit(cbind(1, z), cls, family = binomial()))[-1])
  off <- best + c(0.6, -0.6, 0.3, 0) * sqrt(sum(best^2))
  start <- count_of(off)
  found <- quorvane:::local_search(off, start, z, cls, w, counts = 200)
  expect_lt(found$count, start)
  expect_identical(found$count, count_of(found$v))   # the count it reports is its direction's
  expect_identical(quorvane:::local_search(off, start, z, cls, w, counts = 200, threads = 3), found)
  # a count already at the bottom stays
  again <- quorvane:::local_search(found$v, found$count, z, cls, w, counts = 50)
  expect_lte(again$count, found$count)
  # the budget: none on data too large for 10 counts
  expect_identical(quorvane:::local_budget(1e8, 20), 0L)
  expect_identical(quorvane:::local_budget(1e4, 5), 200L)
})

test_that("in the whole call its direction is a candidate like any other", {
  skip_if(light, "20,000 rows, in R code that valgrind only slows")
  g <- gen_overlap(10, 20000, 5, 2)
  r <- quorv(g$x, g$y, ndir = 200)
  off <- quorv(g$x, g$y, ndir = 200, refine = FALSE)
  expect_lte(r$count, off$count)
  expect_true("local search" %in% r$candidates)
  if (identical(r$found_by, "local search")) expect_lt(r$count, r$search$count)
})
