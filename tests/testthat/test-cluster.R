# The search on a local cluster of R workers: the bits of threads = 1,
# workers that fail before or during a call, and a cluster left usable.
skip_if_not_installed("parallel")

workers <- function(k) {
  cl <- parallel::makePSOCKcluster(k)
  parallel::clusterCall(cl, remote(function(paths) invisible(.libPaths(paths))), .libPaths())
  cl
}
# a function sent to the workers, without the test's environment
remote <- function(f) {
  environment(f) <- globalenv()
  f
}
stop_workers <- function(cl) {
  for (i in seq_along(cl)) {   # one at a time: a dead worker cannot be told to stop
    try(parallel::stopCluster(cl[i]), silent = TRUE)
    try(close(cl[[i]]$con), silent = TRUE)
  }
}
# everything a call returns but its timings and what became of the cluster:
# the phases after the search are bounded by work, not by the clock
answer <- function(r) {
  r$exact$seconds <- NULL
  r[setdiff(names(r), c("search_seconds", "cluster", "call"))]
}

test_that("the search on 2 workers gives the bits of threads = 1: duplicates, ties, reductions, NaN", {
  cl <- workers(2)
  on.exit(stop_workers(cl))
  ns <- asNamespace("quorvane")
  for (seed in cases(1:40, c(1:4, 7, 8))) {
    g <- generate(seed)
    one <- separation_call(g$x, g$theta, g$ndir, threads = 1L)
    for (threads in 1:2) {
      lanes <- ns$cluster_lanes(cl, threads)
      spread <- separation_call(g$x, g$theta, g$ndir, threads = threads, lanes = lanes$lanes)
      lanes$forget()
      expect_identical(spread, one, info = paste("seed", seed, "threads", threads))
      expect_true(all(is.na(lanes$state$said)))
    }
  }
  # the R function: every field of its answer
  set.seed(5)
  x <- matrix(round(rnorm(900), 1), 300)
  x <- rbind(x, x[1:40, ])
  y <- as.integer(x[, 1] - x[, 2] + rnorm(340) > 0)
  expect_identical(answer(quorv(x, y, ndir = 4000L, cluster = cl)), answer(quorv(x, y, ndir = 4000L)))
})

test_that("a worker that dies or errs mid-call leaves the answer and the cluster intact", {
  # R CMD check --as-cran allows two processes at once
  skip_if(nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_")), "three workers are more than allowed here")
  cl <- workers(3)
  on.exit(stop_workers(cl))
  set.seed(9)
  x <- matrix(rnorm(6000), 2000)
  y <- as.integer(x[, 1] + rnorm(2000) > 0)
  search <- function(...) quorv(x, y, ndir = 20000L, refine = FALSE, certificate = FALSE, ...)
  one <- answer(search())
  # worker 2 kills itself at its second batch of runs, worker 3 stops with an error at its third
  sabotage <- function(node, at, act) parallel::clusterCall(cl[node], remote(function(at, act) {
    real <- asNamespace("quorvane")$worker_evaluate
    calls <- 0
    utils::assignInNamespace("worker_evaluate", function(...) {
      calls <<- calls + 1
      if (calls == at) eval(act)
      real(...)
    }, "quorvane")
    TRUE
  }), at, act)
  sabotage(2, 2, quote(tools::pskill(Sys.getpid(), tools::SIGKILL)))
  sabotage(3, 3, quote(stop("out of disk")))
  expect_warning(r <- search(cluster = cl),
                 "workers 2, 3 of the cluster failed \\(.*out of disk\\); the other workers took over their runs")
  expect_identical(answer(r), one)
  expect_identical(r$cluster$failed, 2:3)
  # the next call finds worker 2 dead when it sends the rows, and worker 3 well
  expect_warning(r2 <- search(cluster = cl), "worker 2 of the cluster failed")
  expect_identical(answer(r2), one)
  expect_identical(parallel::clusterCall(cl[c(1, 3)], remote(function() 42)), list(42, 42))
})

test_that("when every worker fails the call stops with what each said; bad clusters are refused", {
  cl <- workers(1)
  on.exit(stop_workers(cl))
  parallel::clusterCall(cl, remote(function() {
    utils::assignInNamespace("worker_keep", function(...) stop("no memory here"), "quorvane")
  }))
  d <- data.frame(x = c(1, 2, 3, 4), y = c(0, 1, 0, 1))
  expect_error(quorv(y ~ x, data = d, cluster = cl),
               "every worker of the cluster failed: worker 1: no memory here",
               class = "quorvane_error")
  expect_error(quorv(y ~ x, data = d, cluster = 2), "`cluster` must be a cluster made by parallel::makeCluster\\(\\), not numeric")
  expect_error(quorv(y ~ x, data = d, cluster = cl[0]), "not an empty one")
})
