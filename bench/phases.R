# The default call against the search alone, phase by phase, side by side in
# one run: for each size, the search alone (refine = FALSE, certificate =
# FALSE), then the default call with the time of each phase (the search, the
# logistic fits, the elastic program, the verdict's linear programs, the
# lower bound, the exact search), on each thread count, and the peak memory of
# each call's process against its input. Each call runs in its own R process.
#   Rscript bench/phases.R [--repeat k] [--threads t,u] [n,p ...]
#   e.g. Rscript bench/phases.R --threads 1,4 1e6,20   (threads 1,2 unless told)
# With --repeat k, each size runs k times, search and default call in turn,
# and the fastest of each is shown (this machine is shared: single runs move
# by 10-20%).
args <- commandArgs(TRUE)
repeats <- 1L
thread_counts <- 1:2
while (length(args) >= 2 && args[1] %in% c("--repeat", "--threads")) {
  if (args[1] == "--repeat") repeats <- as.integer(args[2])
  else thread_counts <- as.integer(strsplit(args[2], ",")[[1]])
  args <- args[-(1:2)]
}
`%||%` <- function(a, b) if (is.null(a)) b else a
lib <- Sys.getenv("QUORVANE_LIB", "build/lib")
if (length(args) && args[1] == "--one") {
  .libPaths(c(lib, .libPaths()))
  suppressPackageStartupMessages(library(quorvane))
  n <- as.numeric(args[2]); p <- as.integer(args[3]); threads <- as.integer(args[4])
  mode <- args[5]
  peak <- function() as.numeric(sub("[^0-9]*([0-9]+).*", "\\1",
                                   grep("VmHWM", readLines("/proc/self/status"), value = TRUE))) / 1024
  base <- peak()   # R and the package, before the data
  set.seed(n + p)
  x <- matrix(rnorm(n * p), n)
  y <- as.integer(drop(x %*% rnorm(p)) + rnorm(n, sd = 0.7) > 0)
  ns <- asNamespace("quorvane")
  spent <- new.env()
  phases <- c(fits = "logistic_fit", elastic = "elastic_directions", verdict = "decide_verdict",
              bound = "lower_bound", exact = "exact_minimum")
  if (mode == "default")
    for (ph in names(phases)) {
      spent[[ph]] <- 0
      suppressMessages(trace(phases[[ph]], where = ns, print = FALSE,
            tracer = bquote(assign(.(paste0(ph, "_t0")), proc.time()[["elapsed"]], envir = .(spent))),
            exit = bquote(assign(.(ph), get(.(ph), envir = .(spent)) + proc.time()[["elapsed"]] -
                                   get(.(paste0(ph, "_t0")), envir = .(spent)), envir = .(spent)))))
    }
  # the peak from here on: making the data peaks at twice its size (its
  # garbage collected first)
  invisible(gc())
  try(writeLines("5", "/proc/self/clear_refs"), silent = TRUE)
  t <- system.time(r <- if (mode == "search") quorv(x, y, threads = threads, refine = FALSE,
                                                     certificate = FALSE)
                        else quorv(x, y, threads = threads))[["elapsed"]]
  hwm <- peak() - base
  cat(sprintf("%s %.2f %d %s %.0f %.0f %s\n", mode, t, r$count, format(r$lower), hwm,
              8 * n * (p + 1) / 2^20,
              paste(vapply(names(phases), function(ph) sprintf("%.2f", spent[[ph]] %||% 0), ""),
                    collapse = " ")))
  quit(save = "no")
}
sizes <- if (length(args)) args else c("1e5,5", "1e5,20", "1e6,5", "1e6,20")
cat(sprintf("%8s %3s %3s %8s %8s %6s %6s %6s %6s %6s %6s %7s %5s %7s %7s\n", "n", "p", "thr",
            "search", "default", "ratio", "fits", "elast", "verd", "bound", "exact", "count",
            "lower", "MB peak", "MB data"))
# MB peak: the call's process at its peak, less R and the package before the
# data; MB data: the predictors and response as doubles
for (size in sizes) {
  np <- as.numeric(strsplit(size, ",")[[1]])
  for (threads in thread_counts) {
    one <- function(mode) strsplit(utils::tail(system2("Rscript", c("bench/phases.R", "--one", np[1],
                                                                np[2], threads, mode),
                                                        stdout = TRUE), 1L), " ")[[1]]
    runs <- lapply(seq_len(repeats), function(r) list(s = one("search"), d = one("default")))
    fastest <- function(mode) {
      all <- lapply(runs, `[[`, mode)
      all[[which.min(vapply(all, function(r) as.numeric(r[2]), 0))]]
    }
    s <- fastest("s"); d <- fastest("d")
    cat(sprintf("%8.0f %3d %3d %8s %8s %6.2f %6s %6s %6s %6s %6s %7s %5s %7s %7s\n", np[1],
                np[2], threads, s[2], d[2], as.numeric(d[2]) / as.numeric(s[2]), d[7], d[8], d[9],
                d[10], d[11], d[3], d[4], d[5], d[6]))
  }
}
