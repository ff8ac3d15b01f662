# A direction's line and the count along it, as the search's routines
# count.

test_that("an equal count in both orientations puts class 1 above, one group or several", {
  cases <- list(
    one_group = list(line = c(1, 1), sign = c(1L, -1L)),
    two_groups = list(line = c(1, 1, 2, 2), sign = c(1L, -1L, 1L, -1L)),
    three_groups = list(line = c(1, 1, 2, 2, 3, 3), sign = c(-1L, 1L, 1L, 0L, 1L, -1L)))
  for (nm in names(cases)) {
    r <- count_line(cases[[nm]]$line, cases[[nm]]$sign, rep(1L, length(cases[[nm]]$line)))
    expect_identical(r$count, length(cases[[nm]]$line) %/% 2L, info = nm)
    expect_identical(c(r$cut_after, r$ones_above), c(0L, TRUE), info = nm)
  }
  # an unequal end still picks the smaller class as the wrong side
  r <- count_line(c(1, 1, 2), c(1L, -1L, -1L), c(1L, 1L, 1L))
  expect_identical(c(r$count, r$cut_after, r$ones_above), c(1L, 0L, FALSE))
})

test_that("the count along a line is the search's routines' count and groups, on any threads", {
  # the sort, tie groups and count of the search's own routines
  by_routines <- function(line, sign, mult) {
    s <- sortm_raw(line, (sign + 1L) %/% 2L, mult, seq_along(line))
    a <- aggreg_raw(s$PROJ, s$IRESP, s$IWT)
    g <- seq_len(a$NGROUP)
    group <- integer(length(line))
    joins <- abs(diff(s$PROJ)) <= 1e-6   # inf - inf is NaN: a new group
    group[s$IDX] <- cumsum(c(TRUE, !joins | is.na(joins)))
    list(count = nsep_raw(a$NTOTG[g] - a$NPOSG[g], a$NPOSG[g])$NMIN, group = group)
  }
  set.seed(12)
  n <- cases(3e5, 3000)   # 3e5 rows: values of every size in the order's passes
  levels <- c(-0, 0, 1, 1 + 4e-7, 1 + 8e-7, 2, -3, 2 + 1e-6, 1e-300, -1e-300)
  line <- ifelse(runif(n) < 0.5, sample(levels, n, TRUE), round(rnorm(n), 3))
  sign <- sample(c(-1L, 0L, 1L), n, TRUE)
  mult <- sample(1:3, n, TRUE)
  want <- by_routines(line, sign, mult)
  one <- count_line(line, sign, mult, 1L)
  four <- count_line(line, sign, mult, 4L)
  expect_identical(one[c("count", "group")], want)
  expect_identical(four, one)
  # 0/1 classes serve as signs: only a sign of 1 is class 1
  expect_identical(count_line(line, as.integer(sign == 1L), mult, 1L), one)
  # a line with infinities (each its own group, so their order counts) is
  # ordered by the search's sort
  line[sample(n, 40)] <- c(-Inf, Inf)
  expect_identical(count_line(line, sign, mult, 4L)[c("count", "group")],
                   by_routines(line, sign, mult))
})

test_that("a line that cannot beat `below` gives a bound between below and its count", {
  # lines of overlapping classes (weights, ties, coarse values), counted
  # with a bound below, at and above their counts, and far above
  set.seed(13)
  pruned <- 0L
  for (n in c(2L, 9L, 5000L, 60000L)) {
    line <- c(round(rnorm(n %/% 2L), 2), rnorm(n - n %/% 2L))
    sign <- ifelse(line + rnorm(n, sd = 0.5) > 0, 1L, -1L)
    mult <- sample(1:3, n, TRUE)
    exact <- count_line(line, sign, mult)
    expect_false(exact$at_least)
    for (below in unique(c(1L, exact$count %/% 2L, exact$count, exact$count + 1L, 10L * n))) {
      r <- count_line(line, sign, mult, below = below)
      info <- paste(n, below)
      expect_identical(count_line(line, as.integer(sign == 1L), mult, below = below), r,
                       info = info)
      if (r$at_least) {
        pruned <- pruned + 1L
        expect_true(r$count >= below && r$count <= exact$count, info = info)
        expect_null(r$group)
      } else {
        expect_identical(r, exact, info = info)
      }
    }
  }
  expect_gt(pruned, 0L)   # the bound settles some lines
  # a line with infinities is always counted
  r <- count_line(c(-Inf, 1, 2, Inf), c(1L, -1L, 1L, -1L), rep(1L, 4), below = 1L)
  expect_false(r$at_least)
  expect_identical(r$count, count_line(c(-Inf, 1, 2, Inf), c(1L, -1L, 1L, -1L), rep(1L, 4))$count)
})

test_that("the line along a direction has the bits of the sum written in R, signed zeros included", {
  set.seed(4)
  z <- matrix(c(rnorm(57) * 10^sample(-8:8, 57, TRUE), 0, -0, 0), 20)
  for (v in list(c(0.3, -1e-9, 7), c(-0, 0, -0), c(1, 1, 1) / 3)) {
    line <- 0
    for (j in seq_along(v)) line <- line + v[j] * z[, j]
    fast <- .Call("quorvane_project_line", z, v, PACKAGE = "quorvane")
    expect_identical(sprintf("%a", fast), sprintf("%a", line))
    expect_identical(1 / fast, 1 / line)   # the sign of each zero
  }
})

test_that("each distinct row's first observation is the one match() finds", {
  first_observations <- quorvane:::first_observations
  set.seed(5)
  cases <- list(one = 1L, each_once = 5:1, repeats = c(2L, 1L, 2L, 3L, 1L, 3L),
                random = sample(50L, 1000L, replace = TRUE))
  for (nm in names(cases)) {
    row <- cases[[nm]]
    n <- max(row)
    expect_identical(first_observations(row, n), match(seq_len(n), row), info = nm)
  }
  # a distinct row with no observation has none
  expect_identical(first_observations(c(1L, 3L, 1L), 3L), c(1L, NA, 2L))
})

test_that("a line's sides for the observations are those of the same steps in R", {
  by_r <- function(line, group, cut_after, ones_above, class1, row_of) {
    wrong_row <- ((group <= cut_after) == class1) == ones_above
    span <- diff(range(line))
    threshold <- if (cut_after < 1L) min(line) - 0.05 * max(span, 1)
                 else suppressWarnings((max(line[group <= cut_after]) + min(line[group > cut_after])) / 2)
    list(wrong_row = wrong_row, wrong_side = wrong_row[row_of], projection = line[row_of],
         threshold = threshold, class_one_above = ones_above)
  }
  set.seed(9)
  line <- c(round(rnorm(60), 1), -0, 1e-300)
  sign <- sample(c(-1L, 1L), length(line), TRUE)
  r <- count_line(line, sign, rep(1L, length(line)))
  groups <- max(r$group)
  row_of <- sample(length(line), 500, TRUE)
  # the count's own cut, none below (a span under 1, and over it), and every row below
  for (cut in list(r$cut_after, 0L, groups)) for (above in c(TRUE, FALSE))
    for (scale in c(1, 1e-3)) {
      args <- list(line * scale, r$group, cut, above, sign == 1L, row_of)
      fast <- do.call(quorvane:::line_sides, args)
      want <- do.call(by_r, args)
      info <- paste(cut, above, scale)
      expect_identical(fast[c("wrong_row", "wrong_side", "class_one_above")],
                       want[c("wrong_row", "wrong_side", "class_one_above")], info = info)
      expect_identical(sprintf("%a", c(fast$projection, fast$threshold)),
                       sprintf("%a", c(want$projection, want$threshold)), info = info)
    }
  expect_error(quorvane:::line_sides(line, r$group, 1L, TRUE, sign == 1L, c(row_of, 63L)),
               "row_of holds a row outside 1..62")
})

test_that("classes apart along a line give the ordered count's sides without the order", {
  # the sides of the count that orders the rows, against those of the sides
  # alone, where the classes lie apart by more than a tie group
  sides <- function(r, line, cls, row_of)
    quorvane:::line_sides(line, r$group, r$cut_after, r$ones_above, cls == 1L, row_of)
  apart <- function(line, cls, mult)
    .Call(quorvane:::C_quorvane_apart_line, line, cls, mult)
  set.seed(21)
  base <- c(runif(40, -2, 0), -0, 0)
  cases <- list(
    above = list(line = c(base, runif(30, 2e-6, 3)), gap = TRUE),
    below = list(line = c(-base, -runif(30, 2e-6, 3)), gap = TRUE),
    ties = list(line = c(rep(c(-1, 0), 21), rep(c(1.5e-6, 2), 15)), gap = TRUE),
    # a tie group bridges the classes: 0 and 1e-6 join, 2^-20 does not
    bridged = list(line = c(base, 1e-6, runif(29, 1, 3)), gap = FALSE),
    just_apart = list(line = c(base, 2^-19, runif(29, 1, 3)), gap = TRUE))
  for (nm in names(cases)) {
    line <- cases[[nm]]$line
    cls <- rep(0:1, c(42L, 30L))
    mult <- sample(1:3, length(line), TRUE)
    row_of <- sample(length(line), 300, TRUE)
    fast <- apart(line, cls, mult)
    full <- count_line(line, cls, mult)
    expect_identical(!is.null(fast), cases[[nm]]$gap, info = nm)
    if (is.null(fast)) next
    expect_identical(c(fast$count, full$count), c(0L, 0L), info = nm)
    expect_identical(fast$ones_above, full$ones_above, info = nm)
    a <- sides(fast, line, cls, row_of)
    b <- sides(full, line, cls, row_of)
    expect_identical(a[c("wrong_row", "wrong_side", "class_one_above")],
                     b[c("wrong_row", "wrong_side", "class_one_above")], info = nm)
    expect_identical(sprintf("%a", c(a$projection, a$threshold)),
                     sprintf("%a", c(b$projection, b$threshold)), info = nm)
  }
  # no shortcut with one class, a row of weight 0 (it may move the first
  # cut) or a value that is not finite
  line <- cases$above$line
  cls <- rep(0:1, c(42L, 30L))
  expect_null(apart(line, rep(0L, length(line)), rep(1L, length(line))))
  expect_null(apart(line, cls, replace(rep(1L, length(line)), 42L, 0L)))
  expect_null(apart(replace(line, 1L, -Inf), cls, rep(1L, length(line))))
})

test_that("a sum in order is the row projection's sum from 0, bit for bit", {
  set.seed(9)
  sums <- list(numeric(0), -0, c(-0, -0), c(1e308, 1e308, -1e308), c(1, NaN, 2), c(Inf, -Inf),
               rnorm(1000) * 10^sample(-300:300, 1000, TRUE), 1:5)
  for (v in sums)
    expect_identical(sprintf("%a", quorvane:::sum_in_order(v)),
                     sprintf("%a", quorvane:::times_vector(matrix(as.double(v), 1L),
                                                           rep(1, length(v)))))
})
