# The whole answer depends on the arguments alone: the phases after the
# search are bounded by work, not by the clock, so threads, a cluster and a
# loaded machine change only the time.

answer_of <- function(r) {
  r$search_seconds <- NULL
  r$exact$seconds <- NULL
  r$cluster <- NULL
  r$call <- NULL
  list(fields = r, print = capture.output(print(r)), summary = capture.output(print(summary(r))))
}

test_that("the whole answer is the same on 1 and 4 threads, on a cluster and under load", {
  skip_if_no_lp()
  skip_on_os("windows")
  sets <- list(exact_search = gen_overlap(8945, 100, 5, 0.3),   # small: the exact search runs
               elastic = gen_overlap(2, 1500, 4, 1),             # mid-size: the elastic program
               packing = gen_overlap(3, 60000, 3, 1))            # large: the packing only
  if (light) sets <- sets["exact_search"]   # under valgrind
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths())
  for (name in names(sets)) {
    d <- sets[[name]]
    call <- function(...) answer_of(quorv(d$x, d$y, time_limit = 60, ...))
    one <- call()
    expect_false(one$fields$time_limited, label = name)
    expect_identical(call(threads = 4L), one, info = paste(name, "on 4 threads"))
    expect_identical(call(cluster = cl), one, info = paste(name, "on a cluster"))
    busy <- lapply(1:2, function(k) parallel::mcparallel(repeat NULL))  # two spinning children
    loaded <- call()
    for (job in busy) tools::pskill(job$pid, tools::SIGKILL)
    suppressWarnings(parallel::mccollect(busy, wait = TRUE))
    expect_identical(loaded, one, info = paste(name, "under load"))
  }
})
