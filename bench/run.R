# Benchmark: the reference steps and the fast paths side by side in one run,
# with ratios. Run from the project root:  Rscript bench/run.R [quick]
# (after bash tools/install.sh; R_LIBS=build/lib is set here). Data are made
# here from fixed seeds. The literal side is skipped where it would take more
# than about a minute; the table says so.
args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args
.libPaths(c(Sys.getenv("QUORVANE_LIB", "build/lib"), .libPaths()))
suppressPackageStartupMessages(library(quorvane))

# the floors and the reference merge, compiled against the library's sources
# (in a copy of the sources, so that no object file lands in the tree)
tmp <- tempfile("bench"); dir.create(tmp)
invisible(file.copy("src", tmp, recursive = TRUE))
invisible(file.copy("bench/floor.cpp", file.path(tmp, "src")))
unlink(list.files(file.path(tmp, "src"), "\\.(o|so)$", recursive = TRUE, full.names = TRUE))
unlink(file.path(tmp, "src", "Makevars"))  # build the floors alone, with the flags below
srcs <- c("floor.cpp", "prep/count.cpp", "search/dep.cpp", "search/subset.cpp",
          "search/sort.cpp", "search/ties.cpp", "search/randm.cpp", "linalg/eigen.cpp")
so <- file.path(tmp, paste0("floor", .Platform$dynlib.ext))
Sys.setenv(PKG_CPPFLAGS = "-I.", PKG_CXXFLAGS = "-std=gnu++17")
old <- setwd(file.path(tmp, "src"))
stopifnot(system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", so, srcs),
                  stdout = FALSE, stderr = FALSE) == 0)
setwd(old)
dyn.load(so)

timed <- function(expr) { gc(); unname(system.time(expr)["elapsed"]) }
make_data <- function(n, p, dup = 0, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n)
  if (dup > 0) { k <- floor(n * dup); x[seq_len(k), ] <- x[sample(n - k, k) + k, ] }
  y <- as.double(drop(x %*% seq(1, 2, length.out = p)) + rnorm(n, sd = 2) > 0)
  cbind(x, y)
}
fmt <- function(x) if (is.na(x)) "skipped" else sprintf("%.3f", x)
# the native side of quorv(): the reference steps or the fast paths, one thread
separation <- function(X, theta, ndir, literal, details = FALSE)
  .Call("quorvane_separation", X[, -ncol(X), drop = FALSE], X[, ncol(X)], theta,
        as.integer(ndir), literal, 1L, FALSE, details, NULL, NULL, NULL, PACKAGE = "quorvane")

cat("== Merging duplicates (p = 5, half the rows duplicates) ==\n")
cat(sprintf("%9s %12s %12s %12s %10s %14s\n", "N", "literal s", "fast s", "sort s",
            "lit/fast", "fast/sort"))
for (n in if (quick) c(1e4, 1e5) else c(1e4, 1e5, 1e6)) {
  X <- make_data(n, 5, dup = 0.5)
  fast <- .Call("bench_merge", X, FALSE)
  lit <- if (n <= 1e5 && !quick || n <= 1e4) .Call("bench_merge", X, TRUE) else c(NA, fast[2])
  stopifnot(is.na(lit[1]) || lit[2] == fast[2])
  srt <- .Call("bench_sort", X[, 1])
  cat(sprintf("%9d %12s %12.4f %12.4f %10s %14.1f\n", as.integer(n), fmt(lit[1]), fast[1], srt,
              if (is.na(lit[1])) "-" else sprintf("%.0f", lit[1] / fast[1]), fast[1] / srt))
}

cat("\n== Whole calls of quorv_ (one thread); the reference steps against the fast paths ==\n")
cat(sprintf("%7s %3s %6s %11s %10s %9s %13s %11s %9s\n", "n", "p", "ndir", "literal s", "fast s",
            "lit/fast", "per dir ms", "proj ms", "dir/proj"))
ns <- if (quick) c(1e3, 1e4) else c(1e3, 1e4, 1e5)
for (n in ns) for (p in c(2, 5, 10, 20)) for (ndir in c(1e3, 1e4)) {
  X <- make_data(n, p)
  theta <- c(rep(0, p), 0.5)
  fast <- timed(f <- separation(X, theta, ndir, FALSE, details = TRUE))
  f1 <- timed(separation(X, theta, 1L, FALSE))
  # the literal side costs about ndir x (sort of n) plus n^2 / 2 row comparisons
  skip_literal <- (n >= 1e5 && ndir > 1e3) || (quick && n >= 1e4 && ndir > 1e3)
  lit <- if (skip_literal) NA else
    timed(l <- separation(X, theta, ndir, TRUE, details = TRUE))
  if (!skip_literal) stopifnot(identical(l, f))
  xu <- f$xu[seq_len(f$nu), seq_len(f$np_final), drop = FALSE]
  proj <- .Call("bench_projection", xu, rep(1 / sqrt(ncol(xu)), ncol(xu)), 20L)
  per_dir <- (fast - f1) / (ndir - 1)
  cat(sprintf("%7d %3d %6d %11s %10.3f %9s %13.4f %11.4f %9.1f\n", as.integer(n), as.integer(p),
              as.integer(ndir), fmt(lit), fast,
              if (is.na(lit)) "-" else sprintf("%.1f", lit / fast), 1000 * per_dir, 1000 * proj,
              per_dir / proj))
}

cat("\n== quorv() with threads, the search alone (n = 1e5, p = 5, ndir = 1e4) ==\n")
X <- make_data(1e5, 5)
search_only <- function(k) quorv(X[, 1:5], X[, 6], ndir = 1e4, threads = k, refine = FALSE,
                                 certificate = FALSE)
one <- timed(a <- search_only(1))
cat(sprintf("%8s %10s %9s\n", "threads", "seconds", "speed-up"))
cat(sprintf("%8d %10.3f %9.1f\n", 1L, one, 1))
for (k in c(2, 4, 8)) {
  tk <- timed(b <- search_only(k))
  stopifnot(identical(a$count, b$count), identical(a$direction, b$direction))
  cat(sprintf("%8d %10.3f %9.1f\n", as.integer(k), tk, one / tk))
}
cat("cores on this machine:", parallel::detectCores(), "\n")

cat("\n== Peak memory of quorv() (n = 1e5, p = 5, ndir = 1000), the search alone, in a fresh R ==\n")
child <- file.path(tmp, "memory.R")
writeLines(c(
  sprintf(".libPaths(c('%s', .libPaths())); suppressPackageStartupMessages(library(quorvane))", Sys.getenv('QUORVANE_LIB', 'build/lib')),
  "hwm <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
  "  grep('VmHWM', readLines('/proc/self/status'), value = TRUE))) * 1024",
  "set.seed(1); x <- matrix(rnorm(5e5), 1e5); y <- as.double(x[, 1] + rnorm(1e5) > 0)",
  "invisible(quorv(x[1:50, ], y[1:50], ndir = 10)); invisible(gc()); before <- hwm()",
  "r <- quorv(x, y, ndir = 1000, refine = FALSE, certificate = FALSE); after <- hwm()",
  "n <- 1e5; p <- 5",
  "input <- 8 * n * p + 8 * n",
  "arrays <- 8 * n * (p + 1) + 8 * n * (p + 1) + 2 * 8 * n + 14 * 4 * n  # X, XU, PROJ, TVAL, ints",
  "cat(sprintf('input %.1f MB, input and routine arrays %.1f MB, extra peak of the call %.1f MB, ratio %.2f\\n',",
  "  input / 2^20, arrays / 2^20, (after - before) / 2^20, (after - before + input) / arrays))"),
  child)
system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", child))

cat("\n== Weighted rows: 32 rows, unweighted against weights 10^7 each (default call) ==\n")
cars <- as.matrix(mtcars[, c("wt", "hp")])
h <- quorv(cars, mtcars$am, weights = rep(1e7, 32))
runs <- replicate(20, c(timed(quorv(cars, mtcars$am)),                 # alternated, medians
                        timed(quorv(cars, mtcars$am, weights = rep(1e7, 32)))))
plain <- median(runs[1, ]); heavy <- median(runs[2, ])
cat(sprintf("unweighted %.4f s, weighted %.4f s (n = %d), ratio %.2f\n", plain, heavy, h$n,
            heavy / plain))
