# The search's .Call entry point: what it checks, and the threshold it
# reports.
separation <- function(x = matrix(c(1, 2, 3, 4, 2, 1, 4, 3), 4), y = c(1, -1, 1, -1),
                       theta = c(0, 0, 0), ndir = 10L, literal = FALSE, threads = 1L,
                       progress = FALSE, details = FALSE, cluster = NULL, exponents = NULL,
                       weights = NULL)
  .Call("quorvane_separation", x, y, theta, ndir, literal, threads, progress, details, cluster,
        exponents, weights, PACKAGE = "quorvane")

prepared <- function(x = matrix(c(1, 2, 3, 4, 2, 1, 4, 3), 4))
  .Call("quorvane_prepare", x, c(1, -1, 1, -1), c(0, 0, 0), 1L, NULL, NULL, PACKAGE = "quorvane")
search_prepared <- function(rows = prepared(), ndir = 10L, threads = 1L)
  .Call("quorvane_search_prepared", rows, ndir, threads, FALSE, FALSE, NULL, NULL,
        PACKAGE = "quorvane")
changed <- function(field, value) {
  rows <- prepared()
  rows[[field]] <- value
  rows
}

group_checks <- function(rows = list(1:2), weights = list(c(1, 1)))
  .Call("quorvane_group_checks", matrix(c(0, 1), 2), 1:2, c(0L, 1L), 1L, 0, 1, rows, weights,
        1e-6, PACKAGE = "quorvane")
groups <- function(z = matrix(c(0, 1, 2), 3), cls = c(0L, 1L, 0L), cap = rep(1L, 3), seeds = 2L,
                   of_class = list(c(1L, 3L), 2L), along = NULL)
  .Call("quorvane_neighbour_groups", z, cls, cap, seeds, of_class, along, 4L, 0L, 10L, 0L, 1e-7,
        PACKAGE = "quorvane")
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
    list(quote(lp(kind = "meeting", cost = 1)), "cost must be a double vector of length 2"),
    list(quote(.Call("quorvane_nearest_rows", matrix(0, 2, 3), c(0, 0), NULL, 0, 2L, 1:3, 1:2, 2L,
                     PACKAGE = "quorvane")), "other holds a row outside 1..2"),
    list(quote(.Call("quorvane_nearest_rows", matrix(0, 2, 3), c(0, 0), c(1, 2), 0, 2L, 1:3,
                     1:3, 2L, PACKAGE = "quorvane")), "places .* length 3"),
    list(quote(.Call("quorvane_nearest_rows", matrix(0, 2, 3), 0, NULL, 0, 2L, 1:3, 1:3, 2L,
                     PACKAGE = "quorvane")), "centre .* length 2"),
    list(quote(groups(seeds = 4L)), "seeds holds a row outside 1..3"),
    list(quote(groups(of_class = list(1L))), "of_class must be a list of two integer vectors"),
    list(quote(groups(of_class = list(1L, 5L))), "of_class holds a row outside 1..3"),
    list(quote(groups(along = c(0, 1))), "along .* length 3"),
    list(quote(groups(cap = 1:2)), "cap .* length 3"),
    list(quote(groups(cls = c(0L, 2L, 0L))), "cls must be 0 or 1"),
    list(quote(groups(cap = c(1L, -1L, 1L))), "cap must be 0 or more"),
    list(quote(groups(cap = c(1L, NA, 1L))), "cap must be 0 or more"),
    list(quote(groups(z = matrix(c(0, NaN, 1), 3))), "z must be finite numbers"),
    list(quote(.Call("quorvane_overlap_weights", matrix(0, 2, 1), 0:1, 5L, 1L, c(2L, 1L),
                     PACKAGE = "quorvane")), "free must be increasing"),
    list(quote(.Call("quorvane_overlap_weights", matrix(0, 2, 1), 0:1, 5L, 1L, 3L,
                     PACKAGE = "quorvane")), "free holds a row outside 1..2"),
    list(quote(.Call("quorvane_overlap_weights", matrix(0, 2, 1), 0:1, 5L, 1L, integer(),
                     PACKAGE = "quorvane")), "free must be an integer vector of at least one row"),
    list(quote(group_checks(weights = list())), "rows and weights must be lists of equal length"),
    list(quote(group_checks(rows = list(c(1L, 3L)))), "rows holds a row outside 1..2"),
    list(quote(group_checks(weights = list(1))), "weights \\(one per row of its group\\) .* length 2"),
    list(quote(.Call("quorvane_exact_bound", matrix(1, 3, 2), c(1, 1), 0, PACKAGE = "quorvane")),
         "weight .* length 3"),
    list(quote(.Call("quorvane_fit_balance", matrix(0, 2, 1), 0:1, c(1, 1), 0, 1L,
                     PACKAGE = "quorvane")), "b .* length 2"),
    list(quote(.Call("quorvane_fit_balance", matrix(0, 2, 1), c(0L, 2L), c(1, 1), c(0, 0), 1L,
                     PACKAGE = "quorvane")), "cls must be 0 or 1"))
  for (case in bad) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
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
