# The caller's library paths, for a child R session and its cluster's
# workers, which may find this package only there (not through R_LIBS).
child_libs <- shQuote(paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))

# A child R session runs `setup`, then a call that would take hours (`long`)
# and, once it is interrupted, the short `after`; returns what it wrote: the
# long call's outcome, its seconds, and the short call's count.
interrupted_child <- function(setup, long, after) {
  dir <- tempfile(); dir.create(dir)
  pid_file <- file.path(dir, "pid"); out <- file.path(dir, "out")
  pid <- NA_integer_
  # whatever happens below, the child does not outlive the test: it is
  # killed here, and `timeout` kills it after two minutes in any case
  # (--foreground: a process group of its own would stop at the terminal)
  on.exit({
    if (is.na(pid) && file.exists(pid_file)) pid <- suppressWarnings(as.integer(readLines(pid_file)))
    if (!is.na(pid)) tools::pskill(pid, tools::SIGKILL)
    unlink(dir, recursive = TRUE)
  }, add = TRUE)
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf("writeLines(as.character(Sys.getpid()), '%s')", pid_file),
    "library(quorvane)",
    "set.seed(1); x <- matrix(rnorm(4e5), 1e5); y <- as.integer(x[, 1] + rnorm(1e5) > 0)",
    setup,
    sprintf("file.create('%s')", file.path(dir, "ready")),
    "t0 <- Sys.time()",
    sprintf("r <- tryCatch(%s, interrupt = function(e) 'interrupted')", long),
    "took <- as.numeric(Sys.time() - t0, units = 'secs')",
    sprintf("after <- %s$count", after),
    sprintf("writeLines(c(r, took, after), '%s')", out)), script)
  system2("timeout", c("--foreground", "-s", "KILL", "120", "env", "--default-signal=INT",
                       child_libs, file.path(R.home("bin"), "Rscript"), "--vanilla", script),
          wait = FALSE, stdout = FALSE, stderr = FALSE)
  wait_for <- function(done, seconds) {
    for (i in seq_len(seconds * 20)) if (done()) return(TRUE) else Sys.sleep(0.05)
    FALSE
  }
  expect_true(wait_for(function() file.exists(file.path(dir, "ready")), 60))
  pid <- as.integer(readLines(pid_file))
  Sys.sleep(1.5)
  tools::pskill(pid, tools::SIGINT)
  expect_true(wait_for(function() file.exists(out) && length(readLines(out)) == 3, 30))
  readLines(out)
}

test_that("an interrupt stops a long quorv() promptly with a condition, and R carries on", {
  skip_on_os("windows")
  skip_if(light, "timing-based, not run under valgrind")
  # a command started in the background ignores SIGINT unless it is given back
  skip_if(system2("env", c("--default-signal=INT", "true")) != 0, "env cannot reset signals")
  skip_if(Sys.which("timeout") == "", "no timeout command")
  calls <- list(
    threads = list(setup = "", long = "quorv(x, y, ndir = 1e8, threads = 2)",
                   after = "quorv(am ~ wt + hp, data = mtcars)"),
    # on a cluster the round under way is collected first, so the cluster
    # serves the next call
    cluster = list(setup = "cl <- parallel::makePSOCKcluster(2)",
                   long = "quorv(x, y, ndir = 1e8, cluster = cl)",
                   after = "quorv(am ~ wt + hp, data = mtcars, cluster = cl)"))
  for (nm in names(calls)) {
    res <- do.call(interrupted_child, calls[[nm]])
    expect_identical(res[1], "interrupted", info = nm)
    expect_lt(as.numeric(res[2]), 10, label = nm)      # far below the hours the call would take
    expect_identical(res[3], "1", info = nm)
  }
})

test_that("Ctrl-C is seen inside one program of either solver, and the solver serves the next call", {
  skip_on_os("windows")
  skip_if(system2("env", c("--default-signal=INT", "true")) != 0, "env cannot reset signals")
  # The child interrupts itself just before the program: R only marks the
  # interrupt, and the solver's own check finds it. What the program calls
  # is loaded first: an interrupt while R forces a lazily loaded function
  # leaves its promise broken for good. R itself looks for
  # interrupts every so many evaluations, so it may see one first ("R"):
  # then the child tries again. The 0/1 program would take its 20 s.
  programs <- list(
    clp = list(solver = quote(quorvane:::lp_solver() == "clp"), setup = c(
      "set.seed(1); n <- 5000; z <- matrix(rnorm(n * 30), n)",
      "cls <- as.integer(z %*% rnorm(30) + rnorm(n) > 0)",
      "solve <- function() quorvane:::clp_program(z, cls, 'weights', seq_len(n))",
      "invisible(quorvane:::clp_program(z[1:60, ], cls[1:60], 'weights', 1:60))",
      "after <- function() length(solve())"), after = "5000"),
    cbc = list(solver = quote(quorvane:::mip_solver() == "cbc"), setup = c(
      "set.seed(3); subsets <- replicate(300, sample(100, 3), simplify = FALSE)",
      "program <- function(subsets, n, seconds)",
      "  .Call('quorvane_hitting_set', subsets, rep(1, n), integer(), c(seconds, 0), PACKAGE = 'quorvane')",
      "solve <- function() program(subsets, 100, 20) %||% quorvane:::interrupted()",
      "`%||%` <- function(a, b) if (is.null(a)) b else a",
      "after <- function() program(list(1:2, 2:3), 3, 0)$chosen",
      "invisible(quorvane:::interrupted)"),
      after = "2"))
  for (nm in names(programs)) {
    if (!eval(programs[[nm]]$solver)) next
    script <- tempfile(fileext = ".R")
    writeLines(c(
      "library(quorvane)",
      programs[[nm]]$setup,
      "for (attempt in 1:5) {",
      "  r <- tryCatch({ tools::pskill(Sys.getpid(), tools::SIGINT); solve() },",
      "                interrupt = function(e) if (identical(conditionMessage(e), 'quorv() was interrupted')) 'solver' else 'R')",
      "  if (!identical(r, 'R')) break",
      "}",
      "cat(if (is.character(r)) r else 'finished', after(), '\\n')"), script)
    out <- system2("env", c("--default-signal=INT", child_libs, file.path(R.home("bin"), "Rscript"),
                            "--vanilla", script), stdout = TRUE, stderr = FALSE)
    unlink(script)
    expect_identical(out, paste("solver", programs[[nm]]$after, ""), info = nm)
  }
})

test_that("Ctrl-C at a terminal, pressed again and again, never costs the cluster a worker", {
  skip_on_os("windows")
  skip_if(light, "timing-based, not run under valgrind")
  skip_if(!nzchar(Sys.which("setsid")), "no setsid to give the call a process group")
  kill <- Sys.which("kill")
  skip_if(!nzchar(kill), "no kill program to signal a process group")
  skip_if(system2("env", c("--default-signal=INT", "true")) != 0, "env cannot reset signals")
  # A terminal sends SIGINT to its whole process group: the calls' R and its
  # workers alike, at any point of a call (sending the rows, a round, the
  # answers). The child leads a group of its own, with its workers, and
  # starts a long call again after each interrupt until told to stop.
  dir <- tempfile(); dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  script <- file.path(dir, "child.R"); pid_file <- file.path(dir, "pid")
  stop_file <- file.path(dir, "stop"); out_file <- file.path(dir, "out")
  started_file <- file.path(dir, "started")
  writeLines(c(
    "library(quorvane)",
    "cl <- parallel::makePSOCKcluster(2)",
    "set.seed(1); n <- 3e5; x <- matrix(rnorm(n * 5), ncol = 5)",
    "y <- as.integer(x %*% rnorm(5) + rnorm(n) > 0)",
    "outcomes <- character()",
    "writeLines(as.character(Sys.getpid()), commandArgs(TRUE)[1])",
    "while (!file.exists(commandArgs(TRUE)[2])) outcomes <- c(outcomes, tryCatch({",
    "  writeLines(as.character(length(outcomes) + 1L), commandArgs(TRUE)[3])",
    "  quorv(x, y, ndir = 200000L, cluster = cl, refine = FALSE, certificate = FALSE)",
    "  'finished' }, interrupt = function(e) 'interrupted'))",
    "cat(length(outcomes), sum(outcomes == 'interrupted'), '\\n')",
    "warned <- 0",
    "r2 <- withCallingHandlers(quorv(as.matrix(mtcars[, c('wt', 'hp')]), mtcars$am, cluster = cl,",
    "  refine = FALSE, certificate = FALSE), warning = function(w) {",
    "  warned <<- warned + 1; invokeRestart('muffleWarning') })",
    "cat('next', r2$count, warned, length(r2$cluster$failed), '\\n')",
    "cat(tryCatch({ parallel::stopCluster(cl); 'stopped' }, error = conditionMessage), '\\n')"),
    script)
  system2("setsid", c("env", "--default-signal=INT", child_libs, file.path(R.home("bin"), "Rscript"),
                      "--vanilla", script, pid_file, stop_file, started_file), stdout = out_file,
          stderr = FALSE,
          wait = FALSE)
  pid <- NA_integer_
  for (i in 1:240) {
    if (file.exists(pid_file)) pid <- suppressWarnings(as.integer(readLines(pid_file)[1]))
    if (!is.na(pid)) break
    Sys.sleep(0.25)
  }
  expect_false(is.na(pid))
  # the whole group, by the kill program (tools::pskill() signals no group,
  # and a shell's own kill may not either)
  group_kill <- function(signal) system2(kill, c(signal, "--", paste0("-", pid)), stderr = FALSE)
  on.exit(group_kill("-KILL"), add = TRUE)
  # Each press waits for its call to start (the child counts the calls it
  # starts), then lands 0.1-0.6 s into it: so every press meets a call,
  # however slowly this machine runs, and none meets the child between two.
  started <- function() {
    said <- if (file.exists(started_file)) suppressWarnings(readLines(started_file, warn = FALSE))
    if (length(said) == 1L && !is.na(k <- suppressWarnings(as.integer(said)))) k else 0L
  }
  press_in_call <- function(call) {
    for (i in 1:1200) if (started() >= call) break else Sys.sleep(0.05)
    Sys.sleep(runif(1, 0.1, 0.6))
    group_kill("-INT")
  }
  Sys.sleep(2)   # the first search is under way on the workers
  set.seed(3)
  for (press in 1:25) press_in_call(press)
  for (i in 1:1200) if (started() >= 26L) break else Sys.sleep(0.05)
  file.create(stop_file)
  press_in_call(26L)
  for (i in 1:240) {
    said <- if (file.exists(out_file)) readLines(out_file) else character()
    if (length(said) >= 3) break
    Sys.sleep(0.25)
  }
  calls <- as.integer(strsplit(trimws(said[1]), " ")[[1]])
  expect_identical(calls, c(26L, 26L))  # every press stopped its call, none ran to its end
  expect_identical(said[2], "next 1 0 0 ")   # no worker failed, no warning
  expect_identical(said[3], "stopped ")
})

test_that("an interrupt stops the merge of 10^7 rows at once", {
  skip_on_os("windows")
  skip_on_cran()
  skip_if(light, "timing-based, and 2 GB of rows: not run under valgrind")
  skip_if(nzchar(Sys.getenv("QUORVANE_R_PRELOAD")), "timing-based: a sanitizer build is slower")
  skip_if(system2("env", c("--default-signal=INT", "true")) != 0, "env cannot reset signals")
  # The child prepares the rows again and again until interrupted, and
  # writes when it caught the interrupt: so the signal meets a preparation
  # however fast this machine merges (it answered 5.6 s after the signal
  # before the merge listened for one). A signal that lands between two
  # preparations, while R frees the last one's rows, is R's own interrupt
  # (without a message): then the child runs again, up to five times.
  merge_interrupted <- function() {
    dir <- tempfile(); dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE), add = TRUE)
    ready <- file.path(dir, "ready"); out <- file.path(dir, "out")
    script <- file.path(dir, "child.R")
    writeLines(c(
      "library(quorvane)",
      "set.seed(1); n <- 1e7; x <- matrix(runif(n * 5), n); y <- as.double(x[, 1] > 0.5)",
      sprintf("writeLines(as.character(Sys.getpid()), '%s')", ready),
      "u <- list(x = x, y = y, theta = rep(0.5, 6), ex = NULL)",
      "r <- tryCatch(repeat quorvane:::prepared_split(u, 1L, NULL),",
      "              interrupt = function(e) if (is.null(e$message)) 'between' else e$message)",
      sprintf("writeLines(c(r, format(as.numeric(Sys.time()), digits = 17)), '%s')", out)),
      script)
    system2("timeout", c("--foreground", "-s", "KILL", "120", "env", "--default-signal=INT",
                         child_libs, file.path(R.home("bin"), "Rscript"), "--vanilla", script),
            wait = FALSE, stdout = FALSE, stderr = FALSE)
    for (i in 1:1200) if (file.exists(ready) && length(readLines(ready)) == 1) break else Sys.sleep(0.05)
    pid <- as.integer(readLines(ready))
    on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)
    Sys.sleep(1.5)   # a preparation is under way (each takes a second or more)
    sent <- as.numeric(Sys.time())
    tools::pskill(pid, tools::SIGINT)
    for (i in 1:600) if (file.exists(out) && length(readLines(out)) == 2) break else Sys.sleep(0.05)
    said <- readLines(out)
    list(by = said[1], after = as.numeric(said[2]) - sent)
  }
  for (attempt in 1:5) {
    got <- merge_interrupted()
    expect_lt(got$after, 1)   # R's own interrupt stops at once too
    if (got$by != "between") break
  }
  expect_identical(got$by, "quorv() was interrupted")
})
