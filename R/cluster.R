# The direction search on the workers of a cluster from the parallel package
# (parallel::makeCluster(): PSOCK workers on this host or others, or any
# snow-style cluster). The pass loop stays in this process: each round's
# runs of consecutive subsets go out in contiguous blocks, one block per
# worker; a worker keeps the pass's rows between rounds and evaluates its
# runs on its own `threads`; the runs come back and merge in subset order, so
# every result is that of threads = 1.
#
# A worker that fails (it dies, or its R stops with an error) is left out for
# the rest of the call and the others take its runs: the same results, and a
# warning that names it. Only when every worker has failed does the call
# stop, with an error saying what each said. Every answer is read, or, when
# an interrupt came and a worker did not answer within a grace, recognised
# by its request's tag and dropped when it comes, so the cluster stays
# usable. From the first call that uses it, a worker ignores SIGINT for good
# (a terminal's Ctrl-C reaches the whole process group, and a worker
# interrupted while it reads or answers a request loses its place in the
# stream): Ctrl-C is the calling process's alone.

check_cluster <- function(cluster) {
  if (is.null(cluster)) return(NULL)
  if (!inherits(cluster, "cluster") || !length(cluster))
    stop_arg("`cluster` must be a cluster made by parallel::makeCluster(), not ",
             if (inherits(cluster, "cluster")) "an empty one" else class(cluster)[1L], ".")
  cluster
}

# parallel's own cluster functions are built on these two, which every
# snow-style backend provides, but it exports no way to send to one worker
# and read its answer later. Its clusterApply() cannot serve: when one worker
# dies it stops before reading the others' answers, which would then be
# taken for the answers of the next call.
send_call <- function(node, fun, args) get("sendCall", asNamespace("parallel"))(node, fun, args)
receive <- function(node) get("recvResult", asNamespace("parallel"))(node)

# What runs on a worker travels without this namespace as its environment: a
# worker without the package then answers with an error instead of failing
# to read the call.
on_worker <- function(f) {
  environment(f) <- globalenv()
  f
}
# Every answer carries the tag of the request it answers, so that an answer
# left over from an interrupted call is recognised and dropped.
worker_rows <- on_worker(function(tag, key, xu, mult, sign, eps, threads)
  list(tag = tag, value = asNamespace("quorvane")$worker_keep(key, xu, mult, sign, eps, threads)))
worker_runs <- on_worker(function(tag, key, first_seed, count, beat, prune)
  list(tag = tag, value = asNamespace("quorvane")$worker_evaluate(key, first_seed, count, beat,
                                                                 prune)))
worker_forget <- on_worker(function(tag, key)
  list(tag = tag, value = asNamespace("quorvane")$worker_drop(key)))
worker_shield <- on_worker(function(tag)
  list(tag = tag, value = asNamespace("quorvane")$worker_ignore_interrupts()))

# A worker's side: one pass's rows and work arrays at a time, under the key
# of the call that sent them.
worker_state <- new.env(parent = emptyenv())

worker_keep <- function(key, xu, mult, sign, eps, threads) {
  worker_drop(worker_state$key)   # the last pass's memory first
  worker_state$pass <- .Call(C_quorvane_worker_rows, xu, mult, sign, eps, threads)
  worker_state$key <- key
  as.character(utils::packageVersion("quorvane"))
}

worker_evaluate <- function(key, first_seed, count, beat, prune) {
  if (!identical(worker_state$key, key)) stop("this worker holds no rows of this search")
  .Call(C_quorvane_worker_runs, worker_state$pass, first_seed, count, beat, prune)
}

worker_drop <- function(key) {
  if (identical(worker_state$key, key)) {
    worker_state$key <- NULL
    worker_state$pass <- NULL
  }
  TRUE
}

# Sent alone, before any rows, so that no large request is read unshielded.
worker_ignore_interrupts <- function() .Call(C_quorvane_worker_interrupts)

calls_made <- new.env(parent = emptyenv())
calls_made$n <- 0
calls_made$requests <- 0

# How long the calling process waits for a worker's answer once an
# interrupt has come: a worker that a terminal's Ctrl-C reached before it
# could hold it back has dropped its answer and will send none.
interrupt_grace <- 0.5

# The answer to the request `tag` from a worker: list(value), or a string
# saying why there is none ("interrupted": an interrupt came and the worker
# did not answer within the grace). On a socket, the wait looks for a held-back
# interrupt every 0.1 s; answers to other requests are dropped.
answer_to <- function(node, tag) {
  socket <- inherits(node$con, "sockconn")
  since <- NULL
  repeat {
    if (!socket || isTRUE(socketSelect(list(node$con), timeout = 0.1))) {
      a <- tryCatch(receive(node), error = identity)
      if (inherits(a, "error")) return(conditionMessage(a))
      if (inherits(a, "try-error")) return(trimws(as.character(a)))
      if (is.list(a) && identical(a$tag, tag)) return(list(a$value))
      if (!socket) return("the worker's answer is not the one asked for")
      next   # left over from an interrupted call
    }
    if (is.null(since) && isTRUE(.Call(C_quorvane_interrupt_waiting)))
      since <- clock_seconds()
    if (!is.null(since) && clock_seconds() - since > interrupt_grace)
      return("interrupted")
  }
}

# The calling side for one call: the lanes for the native search, and what
# became of the workers. The R functions answer the native side with a
# string when the search must stop. They run with interrupts held back (by
# the native side), so an interrupt waits until a round's answers are all
# read.
cluster_lanes <- function(cl, threads) {
  calls_made$n <- calls_made$n + 1
  state <- new.env(parent = emptyenv())
  state$key <- paste(Sys.getpid(), calls_made$n)
  state$said <- rep(NA_character_, length(cl))   # what each failed worker said
  state$rows_seconds <- 0
  live <- function() which(is.na(state$said))
  version <- as.character(utils::packageVersion("quorvane"))
  failed <- function(k, what) state$said[k] <- what
  # fun(args_of(i)) sent to each of the workers `nodes`, then each answer
  # read in turn; NULL for a worker that failed
  ask <- function(nodes, fun, args_of) {
    answers <- vector("list", length(nodes))
    sent <- logical(length(nodes))
    tags <- character(length(nodes))
    for (i in seq_along(nodes)) {
      calls_made$requests <- calls_made$requests + 1
      tags[i] <- paste(state$key, calls_made$requests)
      sent[i] <- tryCatch({
        send_call(cl[[nodes[i]]], fun, c(list(tags[i]), args_of(i)))
        TRUE
      }, error = function(e) {
        failed(nodes[i], conditionMessage(e))
        FALSE
      })
    }
    for (i in which(sent)) {
      a <- answer_to(cl[[nodes[i]]], tags[i])
      if (identical(a, "interrupted")) state$interrupted <- TRUE
      if (is.character(a)) failed(nodes[i], a) else answers[i] <- a
    }
    answers
  }
  all_failed <- function()
    paste0("quorvane: every worker of the cluster failed: ",
           paste0("worker ", seq_along(state$said), ": ", state$said, collapse = "; "))
  guarded <- function(expr) tryCatch(expr, error = conditionMessage)
  # NA tells the native side that an interrupt came
  send_rows <- function(xu, mult, sign, eps) guarded({
    if (!isTRUE(state$shielded)) {
      ask(live(), worker_shield, function(i) list())
      state$shielded <- TRUE
    }
    nodes <- live()
    state$rows_seconds <- state$rows_seconds + seconds_taken(
      answers <- ask(nodes, worker_rows, function(i) list(state$key, xu, mult, sign, eps, threads)))
    for (i in seq_along(nodes))
      if (!is.null(answers[[i]]) && !identical(answers[[i]], version))
        failed(nodes[i], sprintf("it has quorvane %s, this session %s", answers[[i]][1L], version))
    if (isTRUE(state$interrupted)) NA else if (!length(live())) all_failed() else TRUE
  })
  evaluate_runs <- function(first_seed, count, beat, prune) guarded({
    k <- length(first_seed)
    outcomes <- best <- NULL   # one column per run, sized by the first answer
    todo <- seq_len(k)
    while (length(todo)) {
      if (isTRUE(state$interrupted)) return(NA)
      nodes <- live()
      if (!length(nodes)) return(all_failed())
      nodes <- nodes[seq_len(min(length(nodes), length(todo)))]
      blocks <- split(todo, ceiling(seq_along(todo) * length(nodes) / length(todo)))
      answers <- ask(nodes, worker_runs, function(i)
        list(state$key, first_seed[blocks[[i]]], count[blocks[[i]]], beat, prune))
      for (i in seq_along(nodes)) {
        a <- answers[[i]]
        if (is.null(a)) next
        b <- blocks[[i]]
        if (is.null(best)) {
          outcomes <- matrix(0L, length(a[[1L]]) %/% length(b), k)
          best <- matrix(0, length(a[[2L]]) %/% length(b), k)
        }
        outcomes[, b] <- a[[1L]]
        best[, b] <- a[[2L]]
        todo <- setdiff(todo, b)
      }
    }
    list(as.vector(outcomes), as.vector(best))
  })
  # the workers' memory of the call, freed once (after the search, or on the
  # way out of an error)
  forget <- function() {
    nodes <- if (!isTRUE(state$forgotten)) live()
    state$forgotten <- TRUE
    if (length(nodes))
      .Call(C_quorvane_shielded, function() ask(nodes, worker_forget, function(i) list(state$key)))
    invisible()
  }
  list(lanes = list(send_rows, evaluate_runs, as.integer(length(cl) * threads)), state = state,
       forget = forget)
}
# What became of the cluster in one call, for the result; warns of the
# workers that failed.
cluster_report <- function(lanes, workers) {
  said <- lanes$state$said
  bad <- which(!is.na(said))
  if (length(bad))
    warning(simpleWarning(paste0(
      "quorvane: ", ngettext(length(bad), "worker ", "workers "), paste(bad, collapse = ", "),
      " of the cluster failed (", paste(unique(said[bad]), collapse = "; "), "); ",
      if (length(bad) > 1L) "the other workers took over their runs."
      else "the other workers took over its runs."), call = NULL))
  list(workers = workers, failed = bad, rows_seconds = lanes$state$rows_seconds)
}
