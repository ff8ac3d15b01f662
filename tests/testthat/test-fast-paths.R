test_that("the fast merge gives the step-by-step result, NaN included", {
  for (seed in cases(1:60, 1:8)) {
    x <- generate(seed)$x
    if (nrow(x) > 400) x <- x[1:400, ]
    r <- count_raw(x)
    ref <- count_reference(x)
    expect_identical(r$NU, ref$NU)
    expect_identical(r$MULT, ref$MULT)
    expect_identical(r$XU[seq_len(r$NU), , drop = FALSE], unname(ref$XU))
    expect_identical(r$XU[-seq_len(r$NU), ], matrix(0, nrow(x) - r$NU, ncol(x))[, seq_len(ncol(x))])
    expect_identical(r$IDX, rep(1L, nrow(x)))
  }
})

test_that("the merge of many rows keeps first occurrences and their counts", {
  # beyond 2^18 rows the key order is sorted in blocks and merged; exact
  # copies of random rows merge as R's match() pairs them
  # (with a NaN, the R function's merge takes the key windows; without,
  # it splits the rows into sets, the large ones sorted by radix)
  set.seed(5)
  for (with_nan in c(TRUE, FALSE)) {
    base <- matrix(runif(9e4 * 3), ncol = 3)
    if (with_nan) base[sample(9e4, 50), 2] <- NaN   # outside the key: never differs
    pick <- sample(9e4, 3e5, TRUE)
    x <- base[pick, ]
    first <- unique(pick)
    r <- count_raw(x)
    expect_identical(r$NU, length(first))
    expect_identical(r$MULT[seq_len(r$NU)], as.vector(table(factor(pick, first))))
    expect_identical(r$XU[seq_len(r$NU), ], base[first, ])
    owner <- separation_call(cbind(x, 0), rep(0, 4), 10L)$owner
    expect_identical(owner, match(pick, first))
  }
})

test_that("few-level columns merge by groups of equal rows, as step by step", {
  # long runs of one key value take the grouped merge; near-duplicates
  # (4e-7 apart), a NaN or a value between levels take the windows, where
  # infinities of one sign are duplicates in their column
  set.seed(11)
  few <- function(n, p, levels) matrix(as.double(sample(levels, n * p, TRUE)), n)
  cases <- list(
    binary = few(500, 4, 0:1),
    three_levels_infinite = few(400, 3, c(-Inf, 0, 2.5, Inf)),
    signed_zeros = cbind(few(300, 2, c(-0, 0, 1)), few(300, 1, 1:2)),
    near_duplicates = rbind(few(300, 3, 0:1), few(100, 3, 0:1) + 4e-7),
    with_nan = {x <- few(300, 3, 0:1); x[7, 2] <- NaN; x},
    infinite_near_duplicates = {x <- few(400, 3, c(-Inf, 0, Inf)); x[x == 0][1:60] <- 4e-7; x})
  for (name in names(cases)) {
    x <- cases[[name]]
    r <- count_raw(x)
    ref <- count_reference(x)
    expect_identical(r$NU, ref$NU, info = name)
    expect_identical(r$MULT, ref$MULT, info = name)
    expect_identical(r$XU[seq_len(r$NU), , drop = FALSE], unname(ref$XU), info = name)
    expect_identical(sprintf("%a", r$XU[seq_len(r$NU), ]), sprintf("%a", unname(ref$XU)),
                     info = name)   # the first occurrence's signed zeros
    fast <- separation_call(cbind(x, 0), rep(0, ncol(x) + 1), 10L)
    literal <- separation_call(cbind(x, 0), rep(0, ncol(x) + 1), 10L, literal = TRUE)
    expect_identical(fast$owner, literal$owner, info = name)
    expect_identical(fast$mult, literal$mult, info = name)
  }
})

test_that("rows that chain within 1e-6 merge as step by step, however the columns crowd", {
  # few levels with rounding noise (each column a few blocks of near-equal
  # values), dense columns with near copies (short windows, a few rows with
  # a neighbour), and a grid 0.9e-6 apart in every column (nothing splits)
  set.seed(12)
  noisy_levels <- matrix(as.double(sample(0:4, 2500 * 5, TRUE)), 2500)
  noisy <- sample(length(noisy_levels), length(noisy_levels) / 3)
  noisy_levels[noisy] <- noisy_levels[noisy] + 2.5e-7 * sample(0:6, length(noisy), TRUE)
  dense <- matrix(runif(3000 * 3, 0, 1e-3), 3000)
  near <- sample(2800, 200)
  dense[2800 + seq_len(200), ] <- dense[near, ] + 4e-7 * c(1, -1, 1)
  grid <- matrix(0.9e-6 * sample(0:39, 1500 * 4, TRUE), 1500)
  for (name in c("noisy_levels", "dense", "grid")) {
    x <- get(name)
    fast <- separation_call(cbind(x, 0), rep(0, ncol(x) + 1), 10L)
    literal <- separation_call(cbind(x, 0), rep(0, ncol(x) + 1), 10L, literal = TRUE)
    expect_identical(fast$owner, literal$owner, info = name)
    expect_identical(fast$mult, literal$mult, info = name)
    expect_identical(fast$xu, literal$xu, info = name)
    expect_identical(count_raw(x)$MULT, literal$mult, info = name)
  }
  expect_lt(max(separation_call(cbind(noisy_levels, 0), rep(0, 6), 10L)$owner), 2500)
  expect_lt(max(separation_call(cbind(dense, 0), rep(0, 4), 10L)$owner), 2900)
})

test_that("medians of many rows, found between two bounds, are the selection's bits", {
  # continuous, binary, tied at the median, heavy-tailed, and zeros of both
  # signs at the median (left to the selection); odd and even counts, one
  # thread and two
  set.seed(13)
  for (n in c(70001, 70000)) {
    x <- cbind(rnorm(n), rbinom(n, 1, 0.5), round(rnorm(n) * 2), rcauchy(n),
               sample(c(-0, 0, 0, 1, -1), n, TRUE) * (runif(n) < 0.5), rnorm(n) * 1e3)
    y <- as.double(runif(n) < 0.5)
    merged <- count_raw(cbind(x, y))
    reference <- stand_raw(merged$XU, nu = merged$NU, np = ncol(x))
    for (threads in 1:2) {
      rows <- .Call("quorvane_prepare", x, y, rep(0, ncol(x) + 1), threads, NULL, NULL,
                    PACKAGE = "quorvane")
      expect_identical(rows$nu, merged$NU)
      expect_identical(hex(rows$location), hex(reference$XLOC), info = paste(n, threads))
      expect_identical(hex(rows$scale), hex(reference$XSCALE), info = paste(n, threads))
    }
  }
})

test_that("lines projected several at a time on large data give the entry routine's results", {
  # 18,000 rows of 12 columns: the R function's lanes project eight subsets'
  # lines in one pass over the rows and order them by their bits (a radix
  # order beyond 16,384 rows); the entry routine projects one at a time and
  # sorts by comparisons
  set.seed(11)
  n <- 18000; p <- 12
  base <- matrix(rnorm(n * p), n)
  signal <- drop(base %*% rnorm(p))
  one <- rnorm(140000)
  shapes <- list(
    overlap = cbind(base, signal + rnorm(n)),
    flat = cbind(base[, -p], base[, 1] - 0.5 * base[, 2], signal + rnorm(n)),   # rows collapse
    # medians and MADs of an even count among ties, found in one selection
    # and a scan by the R function's entries
    ties = cbind(round(base[, 1:3], 1), base[, 4], signal + rnorm(n)),
    # a constant column between varying ones: the others packed over it, in
    # blocks of rows on the threads
    constant = cbind(base[, 1:3], 7, base[, 4:6], signal + rnorm(n)),
    separated = cbind(one, ifelse(one > 0, 1, -1)))   # one column: a count of 0 ends the pass
  for (nm in names(shapes)) {
    x <- shapes[[nm]]
    theta <- c(rep(0, ncol(x) - 2L), if (nm == "separated") 0 else 0.1, 0)
    entry <- quorv_raw(x, theta, ndir = 300L)
    for (threads in c(1L, 3L)) {
      fast <- separation_call(x, theta, 300L, threads = threads)
      info <- paste(nm, "threads", threads)
      expect_identical(c(fast$count, fast$degenerate, fast$np), with(entry, c(NBEST, NSIN, NP)),
                       info = info)
      kept <- seq_len(entry$NP)
      expect_identical(sprintf("%a", fast$direction[kept]), sprintf("%a", entry$DIR[kept]),
                       info = info)
      expect_identical(fast$xu, entry$XU, info = info)
    }
  }
  expect_identical(quorv_raw(shapes$separated, c(0, 0), ndir = 300L)$NBEST, 0L)
})

test_that("a search on rows prepared once gives the one-call search bit for bit", {
  for (seed in cases(1:24, c(1:3, 7))) {
    g <- generate(seed)
    p <- ncol(g$x) - 1L
    x <- g$x[, seq_len(p), drop = FALSE]
    y <- g$x[, p + 1L]
    theta <- as.double(g$theta)
    ex <- if (seed %% 2 == 0) as.double(sample(-40:40, p, TRUE))
    w <- if (seed %% 3 == 0) sample(3L, nrow(x), TRUE)
    for (threads in c(1L, 3L)) {
      info <- paste("seed", seed, "threads", threads)
      rows <- .Call("quorvane_prepare", x, y, theta, threads, ex, w, PACKAGE = "quorvane")
      for (ndir in unique(c(0L, as.integer(g$ndir)))) {
        one <- .Call("quorvane_separation", x, y, theta, ndir, FALSE, threads, FALSE, TRUE,
                     NULL, ex, w, PACKAGE = "quorvane")
        again <- .Call("quorvane_search_prepared", rows, ndir, threads, FALSE, TRUE, NULL, NULL,
                       PACKAGE = "quorvane")
        expect_identical(again, one, info = paste(info, "ndir", ndir))
      }
      expect_identical(rows[c("mult", "sign", "owner", "nu")], one[c("mult", "sign", "owner", "nu")],
                       info = info)
    }
  }
  # no direction drawn, where the search returns without drawing: a single
  # distinct row (residual zero or not), no column that varies, one column
  # (whose thresholds it counts even so), duplicates with weights
  edge <- list(one_row_zero = list(matrix(2, 3, 2), c(1, 1, 1), c(1, 0, 0)),
               one_row_above = list(matrix(2, 3, 2), c(5, 5, 5), c(1, 0, 0)),
               constant = list(cbind(rep(1, 6), rep(3, 6)), c(0, 1, 0, 1, 1, 0), c(0.5, 0, 0)),
               one_column = list(cbind(c(1, 2, 3, 4), 7), c(0, 1, 0, 1), c(0.5, 0, 0)),
               weighted = list(cbind(c(1, 1, 2, 3), c(0, 0, 1, 1)), c(0, 0, 1, 1), c(0.5, 0, 0)))
  for (nm in names(edge)) {
    e <- edge[[nm]]
    w <- if (nm == "weighted") c(2L, 1L, 3L, 1L)
    rows <- .Call("quorvane_prepare", e[[1]], e[[2]], e[[3]], 1L, NULL, w, PACKAGE = "quorvane")
    one <- .Call("quorvane_separation", e[[1]], e[[2]], e[[3]], 0L, FALSE, 1L, FALSE, TRUE,
                 NULL, NULL, w, PACKAGE = "quorvane")
    again <- .Call("quorvane_search_prepared", rows, 0L, 1L, FALSE, TRUE, NULL, NULL,
                   PACKAGE = "quorvane")
    expect_identical(again, one, info = nm)
  }
})

test_that("rows prepared split, and a search reading their block in place, as on the copy", {
  # overlapping rows, and rows on a plane that the search reduces: the block
  # is then copied before the reduction rewrites it, never written itself
  set.seed(11)
  n <- 3000; p <- 6
  base <- matrix(rnorm(n * p), n)
  y <- drop(base %*% rnorm(p)) + rnorm(n)
  shapes <- list(overlap = base, flat = cbind(base[, -p], base[, 1] - 0.5 * base[, 2]))
  for (nm in names(shapes)) {
    x <- shapes[[nm]]
    theta <- c(rep(0, ncol(x)), 0.1)
    for (threads in c(1L, 3L)) {
      info <- paste(nm, "threads", threads)
      rows <- .Call("quorvane_prepare", x, y, theta, threads, NULL, NULL, PACKAGE = "quorvane")
      split <- .Call("quorvane_prepare_split", x, y, theta, threads, NULL, NULL,
                     PACKAGE = "quorvane")
      expect_identical(split$prepared[-1], rows[-1], info = info)
      expect_identical(dim(split$prepared$xu), c(0L, ncol(x) + 1L), info = info)
      kept <- hex(split$block)
      expect_identical(kept, hex(rows$xu[seq_len(rows$nu), seq_len(rows$np)]), info = info)
      on_copy <- .Call("quorvane_search_prepared", rows, 300L, threads, FALSE, FALSE, NULL,
                       NULL, PACKAGE = "quorvane")
      in_place <- .Call("quorvane_search_prepared", split$prepared, 300L, threads, FALSE, FALSE,
                        NULL, split$block, PACKAGE = "quorvane")
      expect_identical(in_place, on_copy, info = info)
      expect_identical(on_copy$np_final < on_copy$np, nm == "flat", info = info)
      expect_identical(hex(split$block), kept, info = info)   # read, never written
    }
  }
  expect_error(.Call("quorvane_search_prepared", split$prepared, 10L, 1L, FALSE, TRUE, NULL,
                     split$block, PACKAGE = "quorvane"), "details need prepared\\$xu")
  expect_error(.Call("quorvane_search_prepared", split$prepared, 10L, 1L, FALSE, FALSE, NULL,
                     split$block[-1, ], PACKAGE = "quorvane"), "nu x np standardised block")
})

test_that("fast search, threads and the entry routine give the literal results bit for bit", {
  for (seed in cases(1:40, c(1:4, 7, 8))) {
    g <- generate(seed)
    literal <- separation_call(g$x, g$theta, g$ndir, literal = TRUE)
    for (threads in c(1L, 3L)) {
      fast <- separation_call(g$x, g$theta, g$ndir, threads = threads)
      expect_identical(fast, literal, info = paste("seed", seed, "threads", threads))
    }
    entry <- quietly(quorv_raw(g$x, g$theta, ndir = g$ndir))
    expect_identical(c(entry$NBEST, entry$NSIN, entry$NP), with(literal, c(count, degenerate, np)))
    expect_identical(entry$MULT, literal$mult)
    expect_identical(entry$ISIGN, literal$sign)
    expect_identical(entry$XU, matrix(literal$xu, nrow(g$x)))
    kept <- seq_len(entry$NP)
    expect_identical(entry$DIR[kept], literal$direction[kept])
    expect_identical(entry$XSCALE[kept], literal$scale[kept])
  }
})

test_that("after a fast search the work arrays hold what the reference steps leave", {
  # quorv_ searches fast; the literal driver on its prepared rows must leave
  # the same last subset in every work array (sorted line, groups, counts)
  overlapping <- function(n, p, ndir, seed) {
    set.seed(seed)
    x <- matrix(round(rnorm(n * p), 2), n)
    list(x = cbind(x, x[, 1] + rnorm(n)), theta = c(1, rep(0, p)), ndir = ndir)
  }
  inputs <- c(lapply(cases(c(3, 5, 9, 11, 13), 3), generate),
              list(overlapping(400, 3, cases(2000, 300), 1), overlapping(300, 5, 500, 2),
                   overlapping(60, 2, 50, 3)))
  for (g in inputs) {
    seed <- g$ndir
    fast <- quietly(quorv_raw(g$x, g$theta, ndir = g$ndir))
    np <- fast$NP
    if (np < 1 || fast$NP1 != np + 1L) next              # reduced or no search
    nu <- sum(cumsum(fast$MULT) <= nrow(g$x) & fast$MULT > 0)
    if (nu < 2) next
    xu <- matrix(fast$XU, nrow(g$x))[, seq_len(np), drop = FALSE]
    lit <- quietly(rdepth_raw(xu, sign = fast$ISIGN[seq_len(nu)], mult = fast$MULT[seq_len(nu)],
                              ndir = g$ndir, nu = nu, xscale = fast$XSCALE[seq_len(np)]))
    expect_identical(c(lit$NBEST, lit$NSIN), c(fast$NBEST, fast$NSIN))
    rows <- seq_len(nu)
    for (a in c("PROJ", "IRESP", "IWT", "IDX", "ISIGNC"))
      expect_identical(lit[[a]][rows], fast[[a]][rows], info = paste(seed, a))
    total <- sum(fast$MULT[rows])
    ngroup <- which(lit$NCUM0 + lit$NCUM1 == total)[1]
    if (!is.na(ngroup))
      for (a in c("TVAL", "NPOSG", "NTOTG", "NCUM0", "NCUM1"))
        expect_identical(lit[[a]][seq_len(ngroup)], fast[[a]][seq_len(ngroup)], info = paste(seed, a))
    for (a in c("JSAMP", "XMEAN", "COV", "EVAL", "EVEC", "WORK"))
      expect_identical(lit[[a]][seq_len(length(lit[[a]]))], fast[[a]][seq_len(length(lit[[a]]))],
                       info = paste(seed, a))
  }
})
