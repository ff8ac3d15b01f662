# Thin callers of the raw routines, one per routine, so that each test reads
# like the routine's argument list in exports.h. Every call goes through .Fortran by name.

fortran <- function(.routine, ...) .Fortran(.routine, ..., NAOK = TRUE, PACKAGE = "quorvane")
hex <- function(x) sprintf("%a", x)
# The exact search only where a test asks for it (its time limit would make
# the suite slow and its results depend on the machine's speed).
options(quorvane.time_limit = 0)
# Under valgrind (QUORVANE_LIGHT set) the loops over generated inputs run shorter.
light <- nzchar(Sys.getenv("QUORVANE_LIGHT"))
cases <- function(full, short) if (light) short else full
quietly <- function(expr) { utils::capture.output(value <- expr); value }

sort_raw <- function(keys, carried = seq_along(keys), n = length(keys)) {
  m <- max(1L, n)
  fortran("sort", PROJ = as.double(keys), IDX = as.integer(carried), N = m,
          NU = as.integer(n), ISTKLO = integer(m), ISTKHI = integer(m))
}

sortm_raw <- function(keys, c1, c2, c3, n = length(keys)) {
  m <- max(1L, n)
  fortran("sortm", PROJ = as.double(keys), IRESP = as.integer(c1), IWT = as.integer(c2),
          IDX = as.integer(c3), N = m, NU = as.integer(n), ISTKLO = integer(m),
          ISTKHI = integer(m))
}

aggreg_raw <- function(proj, label, weight) {
  n <- length(proj)
  fortran("aggreg", PROJ = as.double(proj), IRESP = as.integer(label),
          IWT = as.integer(weight), N = n, NU = n, TVAL = double(n), NPOSG = integer(n),
          NTOTG = integer(n), NGROUP = 0L)
}

# groups given as their label-0 and label-1 weights
nsep_raw <- function(w0, w1) {
  g <- length(w0)
  fortran("nsep", N = g, NPOSG = as.integer(w1), NTOTG = as.integer(w0 + w1),
          NGROUP = g, NMIN = 0L, NCUM0 = integer(g), NCUM1 = integer(g))
}

pythag <- function(a, b) .C("quorvane_pythag", as.double(a), as.double(b), r = 0,
                             NAOK = TRUE, PACKAGE = "quorvane")$r

findq <- function(values, k, n = length(values)) {
  r <- .C("quorvane_findq", values = as.double(values), as.integer(n), as.integer(k),
          result = 0, NAOK = TRUE, PACKAGE = "quorvane")
  list(value = r$result, values = r$values)
}

eigen_raw <- function(a, n = ncol(a), nm = nrow(a), z = matrix(0, nm, n), w = double(max(n, 0)),
                      fv1 = double(max(n, 0))) {
  fortran("eigen", nm = as.integer(nm), n = as.integer(n), a = a, w = w, z = z, fv1 = fv1,
          ierr = 0L)
}

tql2_raw <- function(d, e, z = diag(length(d)), nm = nrow(z)) {
  fortran("tql2", nm = as.integer(nm), n = length(d), d = as.double(d), e = as.double(e),
          z = z, ierr = -99L)
}

vert_raw <- function(a, ipiv = integer(max(1L, nrow(a) - 1L))) {
  fortran("vert", AMAT = a, LDA = nrow(a), NORD = ncol(a), IPIV = ipiv, ISTAT = 0L)
}

reduce_raw <- function(xu, nu, np, evec, n = nrow(xu), istat = 0L) {
  fortran("reduce", N = as.integer(n), NU = as.integer(nu), NP = as.integer(np),
          NPOLD = as.integer(np + 1L), XU = xu, WORK = double(max(np, 1L)), EVEC = evec,
          JSAMP = integer(max(np, 1L)), ISTAT = as.integer(istat))
}

count_raw <- function(x, np1 = ncol(x)) {
  n <- nrow(x)
  fortran("count", X = x, XU = matrix(0, n, ncol(x)), MULT = integer(n), N = n,
          NP1 = as.integer(np1), NU = 0L, IDX = integer(n))
}

stand_raw <- function(xu, nu = nrow(xu), np = ncol(xu)) {
  fortran("stand", N = nrow(xu), NU = as.integer(nu), NP = as.integer(np),
          NP1 = as.integer(np + 1L), XU = xu, PROJ = double(nrow(xu)), EPS = 1e-6,
          XLOC = double(np), XSCALE = double(np))
}

randm_raw <- function(seed) fortran("randm", ISEED = as.integer(seed), U = 0)

# The per-row work arrays of the search, all of n entries.
row_work <- function(n) {
  list(ISTKLO = integer(n), ISTKHI = integer(n), TVAL = double(n), IRESP = integer(n),
       IWT = integer(n), NPOSG = integer(n), NTOTG = integer(n), IDX = integer(n),
       NCUM0 = integer(n), NCUM1 = integer(n))
}

dep_raw <- function(xu, sign, mult = rep(1L, nrow(xu)), ndir = 100L, nsin = 0L,
                    xscale = rep(1, np), dir = double(max(np, 1L)), np = ncol(xu)) {
  n <- nrow(xu); k <- max(np, 1L)
  w <- row_work(n)
  fortran("dep", N = n, NU = n, NP = as.integer(np), NP1 = as.integer(np + 1L),
          NDIR = as.integer(ndir), XU = xu, MULT = as.integer(mult), JSAMP = integer(k),
          WORK = double(k), ISIGN = as.integer(sign), ISIGNC = integer(n), PROJ = double(n),
          EVEC = double(k * k), EVAL = double(k), COV = double(k * k), XMEAN = double(k),
          EPS = 1e-6, NBEST = -7L, NSIN = as.integer(nsin), XSCALE = as.double(xscale),
          DIR = as.double(dir), ISTKLO = w$ISTKLO, ISTKHI = w$ISTKHI, TVAL = w$TVAL,
          IRESP = w$IRESP, IWT = w$IWT, NPOSG = w$NPOSG, NTOTG = w$NTOTG, IDX = w$IDX,
          NCUM0 = w$NCUM0, NCUM1 = w$NCUM1)
}

rdepth_raw <- function(xu, sign, mult = rep(1L, nu), ndir = 100L, np = ncol(xu),
                       nu = nrow(xu), xscale = rep(1, max(np, 1L))) {
  n <- nrow(xu); k <- max(np, 1L)
  w <- row_work(n)
  fortran("rdepth", N = n, NU = as.integer(nu), NP = as.integer(np), NP1 = -5L,
          NPCUR = as.integer(np), NDIR = as.integer(ndir), XU = xu,
          MULT = as.integer(c(mult, rep(0L, n - length(mult)))), WORK = double(k),
          ISIGN = as.integer(c(sign, rep(0L, n - length(sign)))), ISIGNC = integer(n),
          PROJ = double(n), JSAMP = integer(k), EPS = 1e-6, EVEC = double(k * k),
          EVAL = double(k), COV = double(k * k), XMEAN = double(k), NBEST = -7L, NSIN = -7L,
          XSCALE = as.double(xscale), DIR = rep(9, k), ISTKLO = w$ISTKLO, ISTKHI = w$ISTKHI,
          TVAL = w$TVAL, IRESP = w$IRESP, IWT = w$IWT, NPOSG = w$NPOSG, NTOTG = w$NTOTG,
          IDX = w$IDX, NCUM0 = w$NCUM0, NCUM1 = w$NCUM1)
}

# quorv_ with every array in the least sizes of its argument list.
quorv_raw <- function(x, theta, ndir = 200L, np1 = ncol(x)) {
  n <- nrow(x); np <- ncol(x) - 1L; k <- max(np, 1L)
  w <- row_work(n)
  fortran("quorv", X = x, N = n, NP = np, NP1 = as.integer(np1), NDIR = as.integer(ndir),
          MULT = integer(n), ISIGN = integer(n), ISIGNC = integer(n), JSAMP = integer(k),
          THETA = as.double(theta), WORK = double(k), PROJ = double(n), EVEC = double(k * k),
          EVAL = double(k), XMEAN = double(k), COV = double(k * k), XLOC = rep(-1, k),
          XSCALE = rep(-1, k), XU = matrix(0, n, np + 1L), DIR = rep(9, k), NSIN = -7L,
          NBEST = -7L, ISTKLO = w$ISTKLO, ISTKHI = w$ISTKHI, TVAL = w$TVAL, IRESP = w$IRESP,
          IWT = w$IWT, NPOSG = w$NPOSG, NTOTG = w$NTOTG, IDX = w$IDX, NCUM0 = w$NCUM0,
          NCUM1 = w$NCUM1)
}

# Brute force: smallest weighted wrong-side count over every cut of the ordered
# values between two ties groups (neighbours within 1e-6 chain into one group),
# in both orientations; cutting at either end puts every row on one side.
brute_count <- function(values, label, weight = rep(1L, length(values))) {
  o <- order(values)
  v <- values[o]; l <- label[o]; w <- weight[o]
  cuts <- c(0L, which(!(abs(diff(v)) <= 1e-6)), length(v))
  best <- Inf
  for (k in cuts) {
    below <- seq_along(v) <= k
    best <- min(best,
                sum(w[below & l == 1]) + sum(w[!below & l == 0]),
                sum(w[below & l == 0]) + sum(w[!below & l == 1]))
  }
  best
}

# The merging of duplicate rows step by step, as a reference for the fast one.
count_reference <- function(x) {
  n <- nrow(x); mult <- rep(1L, n); idx <- integer(n)
  for (i in seq_len(n - 1L)) {
    if (idx[i] != 0L) next
    idx[i] <- 1L
    for (k in (i + 1L):n) {
      if (mult[k] <= 0L) next
      d <- abs(x[i, ] - x[k, ])
      if (!any(d >= 1e-6, na.rm = TRUE)) { mult[i] <- mult[i] + 1L; idx[k] <- 1L; mult[k] <- 0L }
    }
  }
  keep <- which(mult > 0L)
  final <- mult
  final[seq_along(keep)] <- mult[keep]
  list(NU = length(keep), XU = x[keep, , drop = FALSE], MULT = final)
}

# The search of the R function's native side: the reference steps, or fast
# with threads, or on a cluster's lanes.
separation_call <- function(x, theta, ndir, literal = FALSE, threads = 1L, lanes = NULL) {
  p <- ncol(x) - 1L
  .Call("quorvane_separation", x[, seq_len(p), drop = FALSE], x[, p + 1L], as.double(theta),
        as.integer(ndir), literal, as.integer(threads), FALSE, TRUE, lanes, NULL,
        NULL, PACKAGE = "quorvane")
}

# Generated inputs for the fast paths: near-duplicates, ties, flats, NaN.
generate <- function(seed) {
  set.seed(seed)
  n <- sample(c(3, 8, 40, 300, 2000), 1); p <- sample(1:6, 1)
  digits <- sample(c(0, 1, 6), 1)                   # coarse values tie in projections
  x <- matrix(round(rnorm(n * p), digits), n)
  if (seed %% 4 == 0 && p > 1) x[, p] <- x[, 1] - 0.5 * x[, min(2, p - 1)]   # a flat
  dup <- sample(n, n %/% 3, replace = TRUE)
  x <- rbind(x, x[dup, , drop = FALSE] + sample(c(0, 4e-7), length(dup) * p, TRUE))
  y <- sample(c(-1, 0, 1), nrow(x), replace = TRUE) * sample(c(1e-7, 1), 1)
  if (seed %% 7 == 0) x[sample(length(x), 3)] <- c(NaN, Inf, -Inf)
  list(x = cbind(x, y), theta = c(rnorm(p) * (seed %% 2), 0), ndir = sample(c(1, 50, 3000), 1))
}

# The value of expr, computed in a forked child that is killed after `limit`
# seconds: a call that never returns fails its test instead of hanging the
# suite. NULL when the child did not answer in time.
within_seconds <- function(expr, limit = 30) {
  job <- parallel::mcparallel(expr, silent = TRUE)
  out <- parallel::mccollect(job, wait = FALSE, timeout = limit)
  if (is.null(out)) {
    tools::pskill(job$pid, tools::SIGKILL)
    suppressWarnings(parallel::mccollect(job, wait = TRUE))
    return(NULL)
  }
  out[[1L]]
}

skip_if_no_lp <- function() skip_if_not_installed("lpSolve")
# the neighbour groups' programs run in Clp alone
skip_if_no_clp <- function() skip_if(quorvane:::lp_solver() != "clp", "needs the Clp solver")

# The observations on the wrong side of a result's reported line and
# threshold, recounted from scratch.
wrong_side_of <- function(r) {
  above <- r$projection > r$threshold
  r$class != (if (r$class_one_above) above else !above)
}
