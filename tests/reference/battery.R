# A fixed battery of calls of every routine and of the R function's native
# side, printed as one line per output: the bits of every double (hex) and
# every integer. battery.txt beside this file holds the lines the library
# gives today; the test suite compares against it, and two builds that print
# the same lines give the same results. Regenerate on purpose only, with
#   Rscript tools/fingerprint.R --update

battery_lines <- function() {
  lines <- character()
  f <- function(.routine, ...) .Fortran(.routine, ..., NAOK = TRUE, PACKAGE = "quorvane")
  show <- function(tag, r) {
    for (nm in names(r)) {
      v <- r[[nm]]
      txt <- if (is.double(v)) sprintf("%a", v) else as.character(v)
      lines[length(lines) + 1L] <<- paste(tag, nm, paste(txt, collapse = " "))
    }
  }
  rows <- function(n) list(ISTKLO = integer(n), ISTKHI = integer(n), TVAL = double(n),
                           IRESP = integer(n), IWT = integer(n), NPOSG = integer(n),
                           NTOTG = integer(n), IDX = integer(n), NCUM0 = integer(n),
                           NCUM1 = integer(n))
  quorv_call <- function(tag, x, theta, ndir, np1 = ncol(x)) {
    n <- nrow(x); p <- ncol(x) - 1L; k <- max(p, 1L); w <- rows(n)
    printed <- utils::capture.output(res <- f("quorv", X = x, N = n, NP = p,
      NP1 = as.integer(np1), NDIR = as.integer(ndir), MULT = integer(n), ISIGN = integer(n),
      ISIGNC = integer(n), JSAMP = integer(k), THETA = as.double(theta), WORK = double(k),
      PROJ = double(n), EVEC = double(k * k), EVAL = double(k), XMEAN = double(k),
      COV = double(k * k), XLOC = double(k), XSCALE = double(k), XU = double(n * (p + 1)),
      DIR = double(k), NSIN = 0L, NBEST = 0L, ISTKLO = w$ISTKLO, ISTKHI = w$ISTKHI,
      TVAL = w$TVAL, IRESP = w$IRESP, IWT = w$IWT, NPOSG = w$NPOSG, NTOTG = w$NTOTG,
      IDX = w$IDX, NCUM0 = w$NCUM0, NCUM1 = w$NCUM1))
    show(tag, c(res[-1], list(printed = length(printed))))
  }
  native <- function(tag, x, theta, ndir, threads, literal = FALSE) {
    p <- ncol(x) - 1L
    r <- .Call("quorvane_separation", x[, seq_len(p), drop = FALSE], x[, p + 1L],
               as.double(theta), as.integer(ndir), literal, as.integer(threads), FALSE,
               nrow(x) <= 500, NULL, NULL, NULL, PACKAGE = "quorvane")
    show(tag, r)
  }

  # The entry routine on generated data: duplicates, rows in a hyperplane,
  # coarse values that tie in the projections.
  set.seed(20261222)
  for (case in 1:12) {
    n <- sample(c(15, 40, 120), 1); p <- sample(1:6, 1)
    x <- matrix(round(rnorm(n * p), sample(c(1, 8), 1)), n)
    if (case %% 3 == 0) x[, p] <- x[, 1] - x[, min(2, p)] / 3        # rows in a hyperplane
    x <- rbind(x, x[seq_len(n %/% 4), , drop = FALSE])                # duplicates
    y <- drop(x %*% rnorm(p)) + rnorm(nrow(x))
    quorv_call(paste0("quorv", case), cbind(x, y), c(rnorm(p), 0), 150L)
  }
  for (n in c(1, 2, 5, 12)) {
    a <- crossprod(matrix(rnorm(n * n), n))
    show(paste0("eigen", n), f("eigen", nm = as.integer(n), n = as.integer(n), a = a,
                               w = double(n), z = double(n * n), fv1 = double(n), ierr = 0L))
    show(paste0("vert", n), f("vert", AMAT = matrix(rnorm(n * n), n), LDA = as.integer(n),
                              NORD = as.integer(n), IPIV = integer(n), ISTAT = 0L))
  }

  # The entry routine at its edges: one row, NP1 wrong, every row a duplicate,
  # residuals at the tolerance, NaN and infinities, dimension 1 with its
  # message, a plane and a line inside three columns.
  set.seed(7)
  quorv_call("edge-one-row", matrix(c(1, 2, 3), 1), c(0, 0, 0), 10L)
  quorv_call("edge-np1", matrix(rnorm(12), 4), c(0, 0, 0), 10L, np1 = 2L)
  quorv_call("edge-all-same", matrix(rep(c(1, 2, 5), each = 6), 6), c(1, 1, 0), 10L)
  quorv_call("edge-tolerance", cbind(c(0, 1, 2, 3, 4), c(0, 1e-6, -1e-6, 2e-6, -2e-6)), c(0, 0), 5L)
  xn <- matrix(round(rnorm(60), 1), 20)
  xn[c(3, 17, 31)] <- c(NaN, Inf, -Inf)
  quorv_call("edge-nan", xn, c(1, -1, 0), 60L)
  x1 <- cbind(c(3, 1, 2, 2, 5, 4, 1), c(1, -1, 1, -1, 1, 1, -1))
  quorv_call("edge-one-column", x1, c(0, 0), 40L)
  a <- matrix(round(rnorm(80), 2), 40)
  plane <- cbind(a, a[, 1] - 0.5 * a[, 2], a[, 2] + rnorm(40))
  quorv_call("edge-plane", plane, c(0, 0, 0, 0), 200L)
  line <- cbind(a[, 1], 2 * a[, 1] + 1, -a[, 1], a[, 2])
  quorv_call("edge-line", line, c(0, 0, 0, 0), 200L)

  # Residuals within rounding of the tolerance: their signs depend on the
  # order of the subtractions (the intercept last).
  set.seed(3)
  t1 <- 0.1; t0 <- 0.3
  xr <- sample(1:100000, 4000, TRUE) / 7
  yr <- t1 * xr + t0 + 1e-6 + sample(-3:3, 4000, TRUE) * 2^-40
  sg <- function(r) ifelse(abs(r) <= 1e-6, 0L, ifelse(r > 1e-6, 1L, -1L))
  near <- which(sg((yr - t1 * xr) - t0) != sg((yr - t0) - t1 * xr))[1:40]
  quorv_call("edge-residual-order", cbind(xr[near], yr[near]), c(t1, t0), 10L)

  # The search and its driver on prepared rows, with every work array.
  set.seed(11)
  for (case in 1:3) {
    n <- c(9, 30, 200)[case]; p <- c(2, 3, 4)[case]; k <- p; w <- rows(n)
    xu <- matrix(round(rnorm(n * p), 1), n)
    sign <- sample(c(-1L, 0L, 1L), n, TRUE)
    mult <- sample(1:3, n, TRUE)
    show(paste0("dep", case), f("dep", N = as.integer(n), NU = as.integer(n), NP = as.integer(p),
      NP1 = as.integer(p + 1), NDIR = 80L, XU = xu, MULT = mult, JSAMP = integer(k),
      WORK = double(k), ISIGN = sign, ISIGNC = integer(n), PROJ = double(n),
      EVEC = double(k * k), EVAL = double(k), COV = double(k * k), XMEAN = double(k),
      EPS = 1e-6, NBEST = 0L, NSIN = 3L, XSCALE = seq_len(p) / 2, DIR = double(k),
      ISTKLO = w$ISTKLO, ISTKHI = w$ISTKHI, TVAL = w$TVAL, IRESP = w$IRESP, IWT = w$IWT,
      NPOSG = w$NPOSG, NTOTG = w$NTOTG, IDX = w$IDX, NCUM0 = w$NCUM0, NCUM1 = w$NCUM1))
    xr <- cbind(xu, xu[, 1] - xu[, 2], 0)
    printed <- utils::capture.output(r <- f("rdepth", N = as.integer(n), NU = as.integer(n),
      NP = as.integer(p + 1), NP1 = 0L, NPCUR = as.integer(p + 1), NDIR = 80L, XU = xr,
      MULT = mult, WORK = double(k + 1), ISIGN = sign, ISIGNC = integer(n), PROJ = double(n),
      JSAMP = integer(k + 1), EPS = 1e-6, EVEC = double((k + 1)^2), EVAL = double(k + 1),
      COV = double((k + 1)^2), XMEAN = double(k + 1), NBEST = 0L, NSIN = 0L,
      XSCALE = rep(1, p + 1), DIR = double(k + 1), ISTKLO = w$ISTKLO, ISTKHI = w$ISTKHI,
      TVAL = w$TVAL, IRESP = w$IRESP, IWT = w$IWT, NPOSG = w$NPOSG, NTOTG = w$NTOTG,
      IDX = w$IDX, NCUM0 = w$NCUM0, NCUM1 = w$NCUM1))
    show(paste0("rdepth", case), c(r, list(printed = length(printed))))
  }
  seed <- 0L
  for (i in 1:5) {
    r <- f("randm", ISEED = seed, U = 0)
    seed <- r$ISEED
    show(paste0("randm", i), r)
  }
  show("randm-large", f("randm", ISEED = .Machine$integer.max, U = 0))

  # Preparation, ordering, ties and counts.
  xc <- rbind(c(1, 2), c(1, 3), c(1, 2), c(0, 0), c(1, 3), c(1, 2 + 5e-7), c(NaN, 0), c(4, 1e-6))
  show("count", f("count", X = xc, XU = xc * 0, MULT = integer(8), N = 8L, NP1 = 2L, NU = 0L,
                  IDX = integer(8)))
  xs <- cbind(c(1, 5, 2, 8, 3, 100), rep(4, 6), c(0, 0, 0, 0, 1e-4, 2e-4), c(6, 1, 4, 2, 5, 3))
  show("stand", f("stand", N = 6L, NU = 6L, NP = 4L, NP1 = 5L, XU = xs, PROJ = double(6),
                  EPS = 1e-6, XLOC = double(4), XSCALE = double(4)))
  for (k in c(1L, 3L, 6L, 7L))
    show(paste0("findq", k), .C("quorvane_findq", values = c(5, 1, 4, 1, 9, -2), n = 6L, k = k,
                                result = 0, NAOK = TRUE, PACKAGE = "quorvane"))
  keys <- as.numeric(c("3", "1", "2", "1", "1", "NaN", "-0", "0", "Inf", "2"))  # a true -0
  show("sortm", f("sortm", PROJ = keys, IRESP = 1:10, IWT = 11:20, IDX = 21:30, N = 10L, NU = 10L,
                  ISTKLO = integer(10), ISTKHI = integer(10)))
  show("sort", f("sort", PROJ = rev(keys), IDX = 1:10, N = 10L, NU = 10L, ISTKLO = integer(10),
                 ISTKHI = integer(10)))
  proj <- c(0, 8e-7, 1.6e-6, 0.5, 0.5 + 1e-6, 2, NaN, 3)
  show("aggreg", f("aggreg", PROJ = proj, IRESP = c(1L, 0L, 1L, 1L, 0L, 0L, 1L, 1L),
                   IWT = c(1L, 2L, 1L, 3L, 1L, 1L, 2L, 1L), N = 8L, NU = 8L, TVAL = double(8),
                   NPOSG = integer(8), NTOTG = integer(8), NGROUP = 0L))
  for (case in list(c(2, 0, 3, 1), c(0, 2, 1, 3), c(5, 5))) {
    g <- length(case) / 2
    show(paste0("nsep", paste(case, collapse = "")), f("nsep", N = as.integer(g),
      NPOSG = as.integer(case[seq(2, 2 * g, 2)]), NTOTG = as.integer(case[seq(1, 2 * g, 2)] +
      case[seq(2, 2 * g, 2)]), NGROUP = as.integer(g), NMIN = 0L, NCUM0 = integer(g),
      NCUM1 = integer(g)))
  }
  show("count_line", .Call("quorvane_count_line", c(0.5, 0.1, 0.3, 0.3 + 5e-7, 0.9),
                           c(1L, -1L, 1L, 0L, 1L), c(2L, 1L, 1L, 3L, 1L), 1L, NA_integer_,
                           PACKAGE = "quorvane"))
  show("count_line-one-group", .Call("quorvane_count_line", c(1, 1, 1), c(1L, -1L, 1L),
                                     c(1L, 2L, 1L), 1L, NA_integer_, PACKAGE = "quorvane"))

  # Linear algebra at its edges.
  a4 <- matrix(c(4, 1, -2, 2, 1, 2, 0, 1, -2, 0, 3, -2, 2, 1, -2, -1), 4)
  show("tred2", f("tred2", nm = 5L, n = 4L, a = rbind(a4, 9), d = double(4), e = double(4),
                  z = matrix(0, 5, 4)))
  show("tql2", f("tql2", nm = 3L, n = 3L, d = c(1, 2, 3), e = c(0, 1, 1), z = diag(3), ierr = 0L))
  show("eigen-ties", f("eigen", nm = 4L, n = 4L, a = diag(c(3, 1, 3, 1)), w = double(4),
                       z = double(16), fv1 = double(4), ierr = 0L))
  # (values exact in binary: R's own parsing of 1e300 differs under valgrind)
  pairs <- list(c(3, 4), c(5, -12), c(0, 0), c(2^1000, 2^1000), c(NaN, 1), c(Inf, 2))
  for (i in seq_along(pairs))
    show(paste0("pythag", i), .C("quorvane_pythag", a = pairs[[i]][1], b = pairs[[i]][2],
                                 result = 0, NAOK = TRUE, PACKAGE = "quorvane"))
  show("vert-singular", f("vert", AMAT = rbind(c(1, 2), c(2, 4)), LDA = 2L, NORD = 2L,
                          IPIV = 0L, ISTAT = 0L))
  show("vert-identity", f("vert", AMAT = diag(3), LDA = 3L, NORD = 3L, IPIV = integer(2),
                          ISTAT = 0L))
  ev <- cbind(c(1, 1), c(-1, 1)) / sqrt(2)
  xu <- cbind(c(1, 2, 3), c(3, 2, 1), c(7, 8, 9))
  show("reduce", f("reduce", N = 3L, NU = 3L, NP = 1L, NPOLD = 2L, XU = xu, WORK = 0,
                   EVEC = ev, JSAMP = 0L, ISTAT = 0L))
  show("reduce-status", f("reduce", N = 3L, NU = 3L, NP = 1L, NPOLD = 2L, XU = xu, WORK = 0,
                          EVEC = ev, JSAMP = 0L, ISTAT = -1L))

  # The R function's native side: reference steps, and the fast search on one
  # and on several threads, on data large enough for many rounds; rows in a
  # plane collapse part way through the pass.
  set.seed(5)
  big <- matrix(round(rnorm(1000 * 3), 2), 1000)
  big <- cbind(big, big[, 1] - big[, 2] + rnorm(1000))
  flat <- matrix(round(rnorm(400 * 2), 3), 400)
  flat <- cbind(flat, flat[, 1] - flat[, 2], flat[, 2] + rnorm(400))
  # most rows on a line inside the plane: most subsets lie on the line and are
  # counted, the first one with a row off the line collapses
  x1 <- c(rep(0, 300), 1, 2); x2 <- c(seq_len(300) / 100, 0.3, -1)
  line_heavy <- cbind(x1, x2, x1 + x2, rnorm(302))
  for (data in list(list("big", big, c(1, 0, 0, 0), 3000L), list("flat", flat, c(0, 0, 0, 0), 500L),
                    list("line-heavy", line_heavy, c(0, 0, 0, 0), 400L))) {
    native(paste0("native-", data[[1]], "-reference"), data[[2]], data[[3]], data[[4]], 1L, TRUE)
    for (threads in c(1L, 3L))
      native(paste0("native-", data[[1]], "-threads", threads), data[[2]], data[[3]], data[[4]],
             threads)
  }

  # The logistic fit of the candidates: across chunks of rows (5003 rows, not
  # a multiple of 4), with zero weights, from 0 and from a start; on
  # separated classes (every step taken); and from a start so far out that
  # e^-|eta| underflows, to subnormals and to 0.
  set.seed(9)
  z <- matrix(rnorm(5003 * 3), 5003)
  cls <- as.integer(z %*% c(1, -2, 0.5) + rlogis(5003) > 0)
  w <- rep(c(1, 2, 0, 1, 3), length.out = 5003)
  logistic <- function(tag, z, cls, w, start, threads)
    show(tag, list(coef = as.vector(.Call("quorvane_logistic", z, cls, as.double(w), start, 25L,
                                          as.integer(threads), FALSE, PACKAGE = "quorvane"))))
  for (threads in c(1L, 3L)) {
    logistic(paste0("logistic-threads", threads), z, cls, w, NULL, threads)
    logistic(paste0("logistic-start-threads", threads), z, cls, w, c(0.1, 1, -1, 0), threads)
  }
  logistic("logistic-separated", z[1:300, ], as.integer(z[1:300, 1] > 0), rep(1, 300), NULL, 1L)
  logistic("logistic-far", z[1:300, ], cls[1:300], rep(1, 300), c(0, 300, -600, 150), 1L)
  lines
}
