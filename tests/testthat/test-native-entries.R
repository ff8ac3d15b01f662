# The two .Call entry points of the R function: what they check, and the
# threshold they report.
count_line <- function(line, sign, mult, threads = 1L)
  .Call("quorvane_count_line", line, sign, mult, threads, PACKAGE = "quorvane")
separation <- function(x = matrix(c(1, 2, 3, 4, 2, 1, 4, 3), 4), y = c(1, -1, 1, -1),
                       theta = c(0, 0, 0), ndir = 10L, literal = FALSE, threads = 1L,
                       progress = FALSE, details = FALSE, cluster = NULL, exponents = NULL,
                       weights = NULL)
  .Call("quorvane_separation", x, y, theta, ndir, literal, threads, progress, details, cluster,
        exponents, weights, PACKAGE = "quorvane")

prepared <- function(x = matrix(c(1, 2, 3, 4, 2, 1, 4, 3), 4))
  .Call("quorvane_prepare", x, c(1, -1, 1, -1), c(0, 0, 0), 1L, NULL, NULL, PACKAGE = "quorvane")
search_prepared <- function(rows = prepared(), ndir = 10L, threads = 1L)
  .Call("quorvane_search_prepared", rows, ndir, threads, FALSE, FALSE, NULL, PACKAGE = "quorvane")
changed <- function(field, value) {
  rows <- prepared()
  rows[[field]] <- value
  rows
}

lp <- function(z = matrix(c(1, 2), 2), cls = c(1L, 0L), kind = "separating", rows = 1:2,
               summed = 1:2, cost = NULL, limits = c(0, 0))
  .Call("quorvane_lp", z, cls, kind, rows, summed, cost, limits, PACKAGE = "quorvane")

test_that("arguments of the wrong type or length are refused with an R error", {
  expect_identical(separation()$count, 0L)   # the line x2 = x1 separates them
  expect_identical(search_prepared()$count, 0L)
  bad <- list(
    list(quote(separation(x = 1:8)), "x must be a double matrix"),
    list(quote(separation(x = c(1, 2, 3))), "x must be a double matrix"),
    list(quote(separation(y = c(1, -1))), "y .* length 4"),
    list(quote(separation(y = 1:4)), "y .* double vector"),
    list(quote(separation(theta = c(0, 0))), "theta .* length 3"),
    list(quote(separation(ndir = 10)), "ndir must be an integer vector of length 1"),
    list(quote(separation(ndir = NA_integer_)), "ndir must not be NA"),
    list(quote(separation(threads = 0L)), "threads must be at least 1"),
    list(quote(separation(threads = 1:2)), "threads must be an integer vector of length 1"),
    list(quote(separation(literal = NA)), "literal must be TRUE or FALSE"),
    list(quote(separation(details = "yes")), "details must be a logical vector"),
    list(quote(separation(cluster = list(1, 2, 3L))), "cluster must be NULL or list"),
    list(quote(separation(cluster = list(identity, identity, 0L))), "lanes must be one integer of at least 1"),
    list(quote(separation(literal = TRUE, cluster = list(identity, identity, 1L))),
         "reference steps run in one lane"),
    list(quote(separation(weights = c(1, 2, 1, 1))), "weights .* integer vector of length 4"),
    list(quote(separation(weights = c(1L, 0L, 1L, 1L))), "weights must be positive"),
    list(quote(separation(weights = c(1L, NA, 1L, 1L))), "weights must be positive"),
    list(quote(separation(weights = rep(.Machine$integer.max, 4))), "add up to at most"),
    list(quote(prepared(x = 1:8)), "x must be a double matrix"),
    list(quote(search_prepared(rows = list(1))), "prepared must be the list quorvane_prepare returned"),
    list(quote(search_prepared(rows = rev(prepared()))), "prepared must be the list"),
    list(quote(search_prepared(rows = changed("xu", 1:4))), "prepared\\$xu must be a double matrix"),
    list(quote(search_prepared(rows = changed("mult", 1:3))), "mult must be an integer vector of length 4"),
    list(quote(search_prepared(rows = changed("scale", 1))), "scale must be a double vector of length 2"),
    list(quote(search_prepared(rows = changed("nu", 5L))), "more rows or columns than xu"),
    list(quote(search_prepared(rows = changed("np", -1L))), "np must be one integer of at least 0"),
    list(quote(search_prepared(ndir = NA_integer_)), "ndir must not be NA"),
    list(quote(search_prepared(threads = 0L)), "threads must be at least 1"),
    list(quote(count_line(c(0.1, 0.2), 1L, 1:2)), "sign .* length 2"),
    list(quote(count_line(c(0.1, 0.2), c(1, -1), 1:2)), "sign .* integer vector"),
    list(quote(count_line(c(0.1, 0.2), c(1L, -1L), 1L)), "mult .* length 2"),
    list(quote(count_line(1:2, c(1L, -1L), 1:2)), "line must be a double vector"),
    list(quote(.Call("quorvane_project_line", matrix(1, 2, 2), 1, PACKAGE = "quorvane")),
         "v \\(one entry per column of z\\) must be a double vector of length 2"),
    list(quote(lp(z = 1:4)), "z must be a double matrix"),
    list(quote(lp(cls = c(1, 0))), "cls must be an integer vector of length 2"),
    list(quote(lp(rows = 3L)), "rows holds a row outside 1..2"),
    list(quote(lp(summed = 0L)), "summed holds a row outside 1..2"),
    list(quote(lp(summed = NULL)), "separating program needs the rows summed"),
    list(quote(lp(kind = "dual")), "kind must be \"separating\""),
    list(quote(lp(limits = 1)), "limits \\(seconds, iterations\\) must be a double vector of length 2"),
    list(quote(lp(limits = c(0, -1))), "limits must be seconds and iterations, each 0 or more"),
    list(quote(lp(limits = c(NaN, 0))), "limits must be seconds and iterations"),
    list(quote(lp(kind = "meeting", cost = 1)), "cost must be a double vector of length 2"))
  for (case in bad) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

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
  # a line with infinities (each its own group, so their order counts) is
  # ordered by the search's sort
  line[sample(n, 40)] <- c(-Inf, Inf)
  expect_identical(count_line(line, sign, mult, 4L)[c("count", "group")],
                   by_routines(line, sign, mult))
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

test_that("the balance of weights is what the sums in R give, on all rows or some", {
  set.seed(6)
  z <- matrix(rnorm(60) * 10^sample(-3:3, 60, TRUE), 20)
  cls <- rep(0:1, 10)
  mu <- 1 + rexp(20)
  in_r <- function(rows, mu) {
    signed <- ifelse(cls[rows] == 1L, 1, -1) * mu
    gap <- abs(sum(signed)); largest <- rep(1, length(rows))
    for (j in 1:3) {
      gap <- max(gap, abs(sum(z[rows, j] * signed)))
      largest <- pmax(largest, abs(z[rows, j]))
    }
    c(gap, sum(mu * largest))
  }
  balance <- function(rows, mu) .Call("quorvane_balance", z, cls, rows, mu, PACKAGE = "quorvane")
  expect_identical(balance(NULL, mu), in_r(1:20, mu))
  expect_identical(balance(c(2L, 5L, 11L), mu[1:3]), in_r(c(2, 5, 11), mu[1:3]))
  # two rows of opposite classes at one point balance exactly
  z[2, ] <- z[1, ]
  expect_identical(balance(1:2, c(3, 3))[1], 0)
  expect_error(balance(1:2, 1), "mu \\(one weight per row\\) must be a double vector of length 2")
})

test_that("refused calls leave no memory behind, and solvers get no NaN or huge weight", {
  skip_if(!file.exists("/proc/self/status"), "no /proc to read the process's memory")
  rss_mb <- function() {
    line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line)) / 1024
  }
  n <- 5e6
  z <- matrix(0, n, 1)
  rows <- seq_len(n)
  cls <- integer(n)
  weight <- rep(1, n)
  # each refusal gets the same vectors: nothing of R's own is allocated per call
  refusals <- list(
    lp = function() lp(z = z, cls = cls, kind = "meeting", rows = rows, cost = 1),
    hitting_set = function() .Call("quorvane_hitting_set", list(rows, c(2L, NA)), weight,
                                   integer(), c(0, 0), PACKAGE = "quorvane"))
  for (name in names(refusals)) {
    expect_error(refusals[[name]](), "quorvane:", info = name)
    before <- rss_mb()
    for (k in 1:20) try(refusals[[name]](), silent = TRUE)
    expect_lt(rss_mb() - before, 100, label = paste(name, "growth in MB over 20 refusals"))
  }
  bad <- list(NaN, Inf, 1e30)
  for (w in bad) {
    expect_error(.Call("quorvane_hitting_set", list(1:2), c(1, w), integer(), c(0, 0),
                       PACKAGE = "quorvane"), "weight must be finite", info = format(w))
    expect_error(.Call("quorvane_elastic", matrix(c(1, 2), 2), c(0L, 1L), c(1, w), 5L, 1, 0.5, 1e9,
                       PACKAGE = "quorvane"), "weight must be finite", info = format(w))
    expect_error(lp(kind = "meeting", cost = c(0, w)), "cost must be finite", info = format(w))
  }
  expect_error(lp(z = matrix(c(1, NaN), 2)), "z must be finite")
  for (near in c(NaN, -1))
    expect_error(.Call("quorvane_elastic", matrix(c(1, 2), 2), c(0L, 1L), c(1, 1), 5L, 1, near, 1e9,
                       PACKAGE = "quorvane"), "near_margin must be at least 0", info = format(near))
  # and R goes on: an entry of every build answers
  expect_identical(.Call("quorvane_balance", matrix(1, 2, 1), c(0L, 1L), NULL, c(1, 1),
                         PACKAGE = "quorvane")[1], 0)
})
