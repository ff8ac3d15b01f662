test_that("the partition rule fixes where equal and unequal keys carry their entries", {
  cases <- list(
    list(keys = rep(7, 5),            keys_out = rep(7, 5),   carried = c(4, 5, 3, 1, 2)),
    list(keys = c(1, 1),              keys_out = c(1, 1),     carried = c(2, 1)),
    list(keys = c(2, 1, 2, 1),        keys_out = c(1, 1, 2, 2), carried = c(4, 2, 1, 3)),
    list(keys = c(3, 1, 2),           keys_out = c(1, 2, 3),  carried = c(2, 3, 1)),
    list(keys = c(-2, 0.5, 1, 9, 10), keys_out = c(-2, 0.5, 1, 9, 10), carried = 1:5),
    list(keys = 42,                   keys_out = 42,          carried = 1)
  )
  for (case in cases) {
    r <- sort_raw(case$keys)
    expect_identical(r$PROJ, case$keys_out)
    expect_identical(r$IDX, as.integer(case$carried))
  }
})

test_that("sortm moves its three carried arrays with the keys, as sort moves one", {
  set.seed(11)
  keys <- sample(c(0, 0.5, 1, 2), 60, replace = TRUE) + rep(c(0, 1e-9), 30)
  n <- length(keys)
  r <- sortm_raw(keys, 1:n, 101:(100 + n), 201:(200 + n))
  one <- sort_raw(keys)
  expect_identical(r$PROJ, one$PROJ)
  expect_identical(r$IRESP, one$IDX)
  expect_identical(r$IWT, one$IDX + 100L)
  expect_identical(r$IDX, one$IDX + 200L)
})

test_that("random keys with many ties sort ascending and the carried array stays a permutation", {
  set.seed(3)
  for (n in c(2, 3, 17, 256, 1000)) {
    keys <- sample(0:4, n, replace = TRUE) / 4
    r <- sort_raw(keys)
    expect_false(is.unsorted(r$PROJ))
    expect_identical(sort(r$IDX), seq_len(n))
    expect_identical(keys[r$IDX], r$PROJ)
  }
})

test_that("fewer than one key leaves every array untouched", {
  r <- sort_raw(c(3, 2, 1), carried = 1:3, n = 0L)
  expect_identical(r$PROJ, c(3, 2, 1))
  expect_identical(r$IDX, 1:3)
  expect_identical(c(r$ISTKLO, r$ISTKHI), c(0L, 0L))
})
