# The default call against the search alone at every size, side by side in
# one run: n from 10^3 to 10^6 at p = 5 and 20, p = 300, and as many columns
# as rows or more; overlapping and completely separated classes; then binary
# columns against continuous ones and 2 (and 4, with the cores) threads
# against 1 at n = 10^6, p = 20. Each call runs in a fresh R process on one
# thread (unless the row says otherwise): the search alone (refine = FALSE, certificate = FALSE),
# the default call, the verdict alone (certificate = "verdict") and, where
# the package is installed, detectseparation's linear program
# (glm(method = "detect_separation")); lo/up is the lower bound over the
# count (1 when the count is proven); MiB is the default call's peak memory
# above the R process before the data, and x/dat that peak over the data's
# own size (8 n p bytes: 1 would be the data alone). The target of a row is
# max(1.5 x search, search + 1 s); "meets" says whether the default call
# is within it.
#   Rscript bench/sizes.R [quick | extra | shapes]  (from the root, after
#       tools/install.sh; extra: the rows at 10^6 x 20 alone; shapes: the
#       shapes of many columns, many rows and few-level columns alone)
# QUORVANE_LIB names the library with quorvane, DETECT_LIB one with
# detectseparation (default: the usual library paths).
args <- commandArgs(TRUE)
lib <- Sys.getenv("QUORVANE_LIB", "build/lib")
if (length(args) && args[1] == "--one") {
  .libPaths(c(lib, strsplit(Sys.getenv("DETECT_LIB"), ":")[[1]], .libPaths()))
  suppressPackageStartupMessages(library(quorvane))
  # the process's resident memory (kB) from the kernel: now, and its peak
  memory <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    if (length(line)) as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1]) else NA
  }
  before <- memory("VmRSS")
  n <- as.numeric(args[2]); p <- as.integer(args[3]); kind <- args[4]; mode <- args[5]
  threads <- as.integer(args[6])
  set.seed(n + p)
  x <- if (kind == "binary") matrix(rbinom(n * p, 1, 0.5), n) else matrix(rnorm(n * p), n)
  eta <- drop(x %*% rnorm(p))
  if (kind == "binary") eta <- eta - stats::median(eta)
  # the noise grows with the signal's spread beyond 20 columns, so that the
  # classes overlap at p = 300 too
  y <- as.integer(if (kind == "separated") eta > 0
                  else eta + rnorm(n, sd = 0.7 * sqrt(max(1, p / 20))) > 0)
  # the peak from here on: making the data (rnorm, then matrix) peaks at
  # twice its size before the call starts (its garbage collected first,
  # and the linear predictor, which is not the call's)
  rm(eta)
  invisible(gc())
  try(writeLines("5", "/proc/self/clear_refs"), silent = TRUE)
  out <- switch(mode,
    search = {
      t <- system.time(r <- quorv(x, y, refine = FALSE, certificate = FALSE,
                                  threads = threads))[["elapsed"]]
      c(t, r$count, NA)
    },
    default = {
      t <- system.time(r <- quorv(x, y, threads = threads))[["elapsed"]]
      c(t, r$count, r$lower)
    },
    verdict = {
      t <- system.time(r <- quorv(x, y, certificate = "verdict"))[["elapsed"]]
      c(t, match(r$verdict$verdict, c("complete", "quasi-complete", "overlap")), NA)
    },
    detect = {
      d <- data.frame(y = y, x)
      t <- system.time(fit <- glm(y ~ ., data = d, family = binomial,
                                  method = detectseparation::detect_separation))[["elapsed"]]
      c(t, as.integer(isTRUE(fit$outcome)), NA)
    })
  # the peak above the R process before the data: the data (8 n p bytes)
  # and whatever the call made beside it
  cat(out, (memory("VmHWM") - before) / 1024, "\n")
  quit(save = "no")
}
quick <- "quick" %in% args
has_detect <- local({
  .libPaths(c(strsplit(Sys.getenv("DETECT_LIB"), ":")[[1]], .libPaths()))
  requireNamespace("detectseparation", quietly = TRUE)
})
me <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
one <- function(n, p, kind, mode, threads = 1L) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c("--vanilla", me, "--one", n, p, kind, mode, threads), stdout = TRUE,
                 env = paste0("QUORVANE_LIB=", lib))
  fields <- strsplit(trimws(out[length(out)]), " +")[[1]]
  as.numeric(ifelse(fields == "NA", NA, fields))
}
ns <- if (quick) c(1e3, 1e4, 1e5) else c(1e3, 5e3, 1e4, 2e4, 5e4, 1e5, 1e6)
sizes <- rbind(expand.grid(n = ns, p = c(5, 20)),
               data.frame(n = c(1e3, 5e3, 1e4), p = 300),
               data.frame(n = c(5, 400, 500, 500), p = c(2000, 300, 500, 2000)))
rows <- merge(sizes, data.frame(kind = c("overlap", "separated")))
# the shapes where the fits, the refits, the verdict's programs or the
# merge cost most: many columns, many rows, few-level columns
shapes <- data.frame(n = c(1e4, 1e5, 5e4, 1e5, 1e6, 1e7, 2e4, 1e5, 2e4),
                     p = c(50, 50, 50, 50, 50, 5, 300, 300, 20),
                     kind = c("overlap", "overlap", "separated", "separated", "separated",
                              "separated", "overlap", "overlap", "binary"))
if (!quick) rows <- rbind(rows, shapes)
if ("shapes" %in% args) rows <- shapes
rows <- rows[order(rows$p >= rows$n, rows$p, rows$n, rows$kind), ]
more_threads <- if (isTRUE(parallel::detectCores() >= 4L)) c(2L, 4L) else 2L
extra <- if (!quick && !"shapes" %in% args)
  data.frame(n = 1e6, p = 20, kind = c("binary", rep("overlap", 1L + length(more_threads))),
             threads = c(1L, 1L, more_threads))
cat(sprintf("%8s %5s %-10s %3s %8s %8s %6s %5s %8s %8s %9s %5s %6s %7s %5s\n", "n", "p", "classes",
            "thr", "search", "default", "ratio", "meets", "verdict", "detect", "count", "lower",
            "lo/up", "MiB", "x/dat"))
# Below 10^6 rows the search alone and the default call alternate three
# times and the fastest of each is shown (this machine is shared: single
# runs move by 10-30%).
fastest <- function(runs) runs[[which.min(vapply(runs, `[`, 0, 1L))]]
show <- function(n, p, kind, threads = 1L) {
  k <- if (n < 1e6) 3L else 1L
  runs <- lapply(seq_len(k), function(r) list(s = one(n, p, kind, "search", threads),
                                             d = one(n, p, kind, "default", threads)))
  s <- fastest(lapply(runs, `[[`, "s"))
  d <- fastest(lapply(runs, `[[`, "d"))
  v <- if (threads == 1L && kind != "binary") one(n, p, kind, "verdict") else NA
  # its program takes a minute at n = 50,000, p = 5, and grows faster than n p
  det <- if (has_detect && threads == 1L && n * p <= 2.5e5 && kind != "binary")
    one(n, p, kind, "detect") else NA
  target <- max(1.5 * s[1], s[1] + 1)
  data_mib <- 8 * n * p / 2^20
  cat(sprintf("%8.0f %5.0f %-10s %3d %8.2f %8.2f %6.2f %5s %8s %8s %9s %5s %6s %7.0f %5.1f\n", n, p, kind,
              threads, s[1], d[1], d[1] / s[1], if (d[1] <= target) "yes" else "NO",
              if (is.na(v[1])) "-" else sprintf("%.3f", v[1]),
              if (is.na(det[1])) "-" else sprintf("%.3f", det[1]),
              sprintf("%.0f>%.0f", s[2], d[2]), format(d[3]),
              # how much of the count the bound proves (1: exact)
              if (is.na(d[3]) || d[2] == 0) "-" else sprintf("%.3f", d[3] / d[2]),
              d[4], d[4] / data_mib))
}
if (!"extra" %in% args)
  for (k in seq_len(nrow(rows))) show(rows$n[k], rows$p[k], as.character(rows$kind[k]))
for (k in seq_len(NROW(extra))) show(extra$n[k], extra$p[k], extra$kind[k], extra$threads[k])
# The default call on one thread against the most threads above, the two
# alternated three times (the machine's speed drifts over a run this long).
if (NROW(extra)) {
  most <- max(extra$threads)
  pairs <- replicate(3L, c(one(1e6, 20, "overlap", "default", 1L)[1],
                           one(1e6, 20, "overlap", "default", most)[1]))
  cat(sprintf(paste("default call at 10^6 x 20, 1 thread against %d, alternated: %s;",
                    "medians %.2f / %.2f = %.2f times\n"), most,
              paste(sprintf("%.2f/%.2f", pairs[1, ], pairs[2, ]), collapse = ", "),
              stats::median(pairs[1, ]), stats::median(pairs[2, ]),
              stats::median(pairs[1, ]) / stats::median(pairs[2, ])))
}
