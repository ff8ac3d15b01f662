# The R function's preparation of the rows (merge, signs, standardisation)
# at large n, on three kinds of data: continuous columns, continuous with a
# tenth of the rows copies of others, and five levels with rounding noise
# on a third of the values (where one key column's windows were quadratic).
# Each call runs in its own R process; the fastest of --repeat k is shown.
#   Rscript bench/prepare.R [--repeat k] [--kinds a,b] [n,p ...]   (default 1e6,20 1e7,20)
# Compare two builds side by side with farm-bench, e.g.
#   farm-bench -n 3 --vs "env QUORVANE_LIB=/tmp/oldlib Rscript bench/prepare.R 1e7,20" \
#     -- env QUORVANE_LIB=build/lib Rscript bench/prepare.R 1e7,20
args <- commandArgs(TRUE)
repeats <- 1L
kinds <- c("continuous", "copies", "noisy-levels")
while (length(args) >= 2 && args[1] %in% c("--repeat", "--kinds")) {
  if (args[1] == "--repeat") repeats <- as.integer(args[2])
  else kinds <- strsplit(args[2], ",")[[1]]
  args <- args[-(1:2)]
}
lib <- Sys.getenv("QUORVANE_LIB", "build/lib")
if (length(args) && args[1] == "--one") {
  .libPaths(c(lib, .libPaths()))
  suppressPackageStartupMessages(library(quorvane))
  n <- as.numeric(args[2]); p <- as.integer(args[3]); kind <- args[4]
  set.seed(n + p)
  x <- matrix(rnorm(n * p), n)
  if (kind == "copies") {
    copies <- seq(n / 10, n, by = 10)
    x[copies, ] <- x[sample(n / 10, length(copies), TRUE), ]
  }
  if (kind == "noisy-levels") {
    x <- round(x)
    noisy <- sample(length(x), length(x) / 3)
    x[noisy] <- x[noisy] + 2.5e-7 * sample(0:6, length(noisy), TRUE)
  }
  y <- as.double(runif(n) < 0.5)
  t <- system.time(rows <- .Call("quorvane_prepare", x, y, rep(0, p + 1), 1L, NULL, NULL,
                                 PACKAGE = "quorvane"))[["elapsed"]]
  cat(sprintf("%.3f %d\n", t, rows$nu))
  quit(save = "no")
}
sizes <- if (length(args)) args else c("1e6,20", "1e7,20")
cat(sprintf("%9s %3s %13s %9s %9s\n", "n", "p", "kind", "seconds", "distinct"))
for (size in sizes) {
  np <- as.numeric(strsplit(size, ",")[[1]])
  for (kind in kinds) {
    runs <- replicate(repeats, strsplit(utils::tail(system2("Rscript", c("bench/prepare.R",
      "--one", np[1], np[2], kind), stdout = TRUE), 1L), " ")[[1]], simplify = FALSE)
    best <- runs[[which.min(vapply(runs, function(r) as.numeric(r[1]), 0))]]
    cat(sprintf("%9.0f %3d %13s %9s %9s\n", np[1], np[2], kind, best[1], best[2]))
  }
}
