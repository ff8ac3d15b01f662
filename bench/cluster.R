# The direction search on a local cluster against one process, side by side
# in one run: the search alone (refine = FALSE, certificate = FALSE) on one
# thread, then on 1, 2 and 4 local PSOCK workers of one thread each, with
# the speed-up, the seconds spent sending the rows to the workers, and a
# check that count and direction are identical; last, one process with as
# many threads as the most workers, for what this machine's cores give.
#   Rscript bench/cluster.R [n p ndir [workers ...]]     default: 1e6 20 1e4 1 2 4
args <- commandArgs(TRUE)
lib <- Sys.getenv("QUORVANE_LIB", "build/lib")
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(quorvane))
n <- if (length(args) >= 1) as.numeric(args[1]) else 1e6
p <- if (length(args) >= 2) as.integer(args[2]) else 20L
ndir <- if (length(args) >= 3) as.integer(as.numeric(args[3])) else 10000L
sizes <- if (length(args) >= 4) as.integer(args[-(1:3)]) else c(1L, 2L, 4L)
set.seed(n + p)
x <- matrix(rnorm(n * p), n)
y <- as.integer(drop(x %*% rnorm(p)) + rnorm(n, sd = 0.7) > 0)
search <- function(...) quorv(x, y, ndir = ndir, refine = FALSE, certificate = FALSE, ...)
t1 <- system.time(one <- search())[["elapsed"]]
cat(sprintf("n = %g, p = %d, ndir = %d: one process, one thread: %.1f s, count %d\n",
            n, p, ndir, t1, one$count))
cat(sprintf("%8s %9s %9s %13s %10s\n", "workers", "seconds", "speed-up", "sending rows", "identical"))
for (k in sizes) {
  cl <- parallel::makePSOCKcluster(k)
  invisible(parallel::clusterCall(cl, function(paths) invisible(.libPaths(paths)), .libPaths()))
  t <- system.time(r <- search(cluster = cl))[["elapsed"]]
  parallel::stopCluster(cl)
  cat(sprintf("%8d %9.1f %9.2f %11.2f s %10s\n", k, t, t1 / t, r$cluster$rows_seconds,
              identical(r$count, one$count) && identical(r$direction, one$direction)))
}
k <- max(sizes)
t <- system.time(r <- search(threads = k))[["elapsed"]]
cat(sprintf("one process, %d threads: %.1f s, speed-up %.2f, identical %s\n", k, t, t1 / t,
            identical(r$count, one$count) && identical(r$direction, one$direction)))
