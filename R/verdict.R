# The verdict a statistician acts on: complete separation, quasi-complete
# separation or overlap, decided by Newton's steps towards overlap weights
# and by linear programs on the standardised distinct rows z with an
# intercept (constant columns add nothing an intercept does not), and checked
# from the data before it is reported.
#
# With s = +1 for class 1 and -1 for class 0 and a_i = s_i (z_i, 1):
# - separation (complete or quasi-complete) is a b != 0 with a_i b >= 0 for
#   every row and > 0 for some: the maximum of sum_i a_i b over
#   a_i b >= 0, -1 <= b <= 1 is positive;
# - overlap is the opposite: weights mu_i >= 1 on every row with
#   sum_i mu_i a_i = 0 (the two classes' weighted means coincide, every row
#   taking part), which no such b can survive.
# Tolerances agree with the count's: along the unit direction a row within
# 1e-6 of the hyperplane lies on it, as a tie group that no threshold splits.
# So classes that come closer than 1e-6 touch: quasi-complete, not complete.

# Margins of the rows z of classes cls from the hyperplane b (standardised
# coordinates), along the unit direction: s_i times the signed distance
# (without forming the signed rows: at 10^6 rows they are a large copy).
# The line is summed in column order whatever BLAS R uses, and s_i = 2
# cls_i - 1 multiplies exactly; compiled, in one vector.
margins <- function(z, cls, b) {
  q <- length(b)
  len <- sqrt(sum(b[-q]^2))
  if (!(len > 0)) return(NULL)
  .Call(C_quorvane_margins, z, as.integer(cls), as.double(b[-q] / len), as.double(b[q] / len))
}

# The verdict for the distinct rows z of classes cls (0/1): "overlap" with
# its weights, "separating" with a direction b (z coefficients, then the
# intercept) that separates at least quasi-completely and the rows it leaves
# on the hyperplane, or "not checked" with the reason. For "separating",
# `exact` says whether the rows on the hyperplane are proven to lie on every
# separating hyperplane (weights on them alone whose means coincide), so that
# no hyperplane separates completely; otherwise they only come within the
# tie tolerance of it. apart(b), where given, says whether a direction has
# every row strictly on its class's side in the data's own numbers. Where
# the verdict made a logistic fit on the rows (unit weights), its
# coefficients go with it as `fitted`, for the candidates after a search on
# the same rows. `fit`, where given, is a logistic fit made before on these
# rows (list(b = its coefficients, intercept first, w = the rows' weights)),
# whose weights are tried first. The fit and Newton's steps run on
# `threads` threads, with the same bits on any number.
decide_verdict <- function(z, cls, in_data = NULL, steps = overlap_steps, apart = NULL,
                           threads = 1L, fit = NULL) {
  made <- new.env(parent = emptyenv())
  v <- verdict_on_rows(z, cls, in_data, steps, apart, made, threads, fit)
  v$fitted <- made$fit
  v
}

verdict_on_rows <- function(z, cls, in_data, steps, apart, made, threads, fit = NULL) {
  none <- function(reason) list(verdict = "not checked", reason = reason)
  solver <- lp_solver()
  if (!nzchar(solver))
    return(none("install the lpSolve package to decide it with a linear program"))
  if (solver == "lpSolve" && prod(dim(z)) > 2e6)
    return(none("the data are too large for the linear programs of lpSolve"))
  all_rows <- seq_len(nrow(z))
  if (nrow(z) <= ncol(z) + 1L) {   # a hyperplane through as many points as there are
    b <- interpolating_direction(z, cls)
    if (!is.null(b))
      return(list(verdict = "separating", reason = "", direction = b,
                  on_hyperplane = rep(FALSE, nrow(z)), exact = FALSE, weights = NULL,
                  by = "interpolating hyperplane"))
  }
  separating <- function(b)
    if (!is.null(b))
      list(verdict = "separating", reason = "", direction = as.vector(b),
           on_hyperplane = attr(b, "on") %||% rep(FALSE, nrow(z)), exact = FALSE, weights = NULL,
           by = attr(b, "by"))
  # overlap by the weights of a logistic fit (coefficients b on the rows
  # weighted w) that converged, checked; NULL otherwise
  overlap_by_fit <- function(b, w) {
    collect_young(z)   # the fit's and the margins' vectors
    mu <- if (!is.null(b)) fit_weights(z, cls, w, b, threads)
    if (!is.null(mu)) mu <- weights_held(z, cls, all_rows, mu, in_data)
    if (!is.null(mu)) list(verdict = "overlap", reason = "", weights = mu)
  }
  # a fit made before (`fit`): its gradient's weights balance the rows
  by_fit <- overlap_by_fit(fit$b, fit$w)
  if (!is.null(by_fit)) return(by_fit)
  if (spread_first(nrow(z), ncol(z))) {
    # the logistic fit first (the candidates take it up after a search): a
    # fit that separates proves it, here (beyond program_rows) even by a
    # direction closer to rows than the tolerance but apart in the data; one
    # that converged gives overlap weights
    f <- fit_margins(z, cls, made, threads)
    if (!is.null(f$separating)) return(separating(f$separating))
    # a fit that converged has overlap weights, and the program on the rows
    # nearest its hyperplane would be in vain: its weights first then; one
    # that took every step most likely diverges, and the program goes first
    tries <- list(function() overlap_by_fit(made$fit, NULL),
                  function() separating(near_fit_separation(z, cls, f, apart)))
    if (!isTRUE(made$steps < logistic_steps)) tries <- rev(tries)
    for (attempt in tries) {
      found <- attempt()
      if (!is.null(found)) return(found)
    }
    # then weights free on a spread of the rows
    spread <- spread_rows(all_rows)
    mu <- checked_weights(z, cls, all_rows, spread, in_data)
    if (!is.null(mu)) return(list(verdict = "overlap", reason = "", weights = mu))
    b <- separating_spread(z, cls, spread)
    if (!is.null(b))
      return(list(verdict = "separating", reason = "", direction = b,
                  on_hyperplane = rep(FALSE, nrow(z)), exact = FALSE, weights = NULL))
  }
  # overlap weights by Newton's steps first (`steps` of them at most): on a
  # spread of many rows first, the others held at weight 1 (at 10^5 x 300
  # a fifth of the steps' cost), then on every row; then the programs
  mu <- if (nrow(z) > program_rows)
    newton_overlap_weights(z, cls, steps, threads, free = spread_rows(all_rows))
  if (!is.null(mu)) mu <- weights_held(z, cls, all_rows, mu, in_data)
  if (!is.null(mu)) return(list(verdict = "overlap", reason = "", weights = mu))
  mu <- newton_overlap_weights(z, cls, steps, threads)
  if (!is.null(mu)) mu <- weights_held(z, cls, all_rows, mu, in_data)
  if (!is.null(mu)) return(list(verdict = "overlap", reason = "", weights = mu))
  # the steps found no weights: the classes most likely separate, and a fit
  # that stops once it separates shows it at the cost of a few of its steps
  if (nrow(z) <= program_rows) {
    separated <- separating(fitted_separation(z, cls, made = made, threads = threads))
    if (!is.null(separated)) return(separated)
  }
  d <- strict_direction(z, cls)
  if (is.null(d)) return(none("the linear program did not settle it"))
  if (d$flat) {
    # the separating program's own dual weights first, then a program of
    # their own (the least weights)
    mu <- if (!is.null(d$lambda)) weights_held(z, cls, all_rows, 1 + pmax(d$lambda, 0), in_data)
    if (is.null(mu)) mu <- checked_weights(z, cls, all_rows, in_data = in_data)
    if (is.null(mu)) return(none("the overlap certificate did not check out"))
    return(list(verdict = "overlap", reason = "", weights = mu))
  }
  b <- d$b; m <- d$m
  if (min(m) < -tie_tolerance) return(none("the linear program's direction did not check out"))
  on <- m <= tie_tolerance
  weights <- if (any(on)) checked_weights(z, cls, which(on), in_data = in_data)
  # proven only where the weights reach an exact balance in the data's numbers
  list(verdict = "separating", reason = "", direction = b, on_hyperplane = on,
       exact = !is.null(weights) && !isFALSE(attr(weights, "tight")), weights = weights)
}

# A direction (slopes, then the intercept) along which every row lies
# beyond the tie tolerance on its class's side: the logistic fit on the
# rows, stopped at its first step that separates them, or else the
# separating program on the rows nearest the fit's hyperplane (where a
# separation's margin is decided), with the rows it fails added. Failing
# both, with `apart`, a direction of the program's that has every row
# strictly on its side in the data's own numbers, though closer to some than
# the tie tolerance (attribute "on": those rows): where the rows nearest the
# fit's hyperplane come that close, no direction clears the tolerance, and
# the programs on every row would only confirm it at many times the cost.
# NULL otherwise (the programs decide). The fit's coefficients go to
# made$fit, where `made` is given.
fitted_separation <- function(z, cls, apart = NULL, made = NULL, threads = 1L) {
  f <- fit_margins(z, cls, made, threads)
  f$separating %||% near_fit_separation(z, cls, f, apart)
}

# The fit of fitted_separation() (to made$fit) with its direction b
# (slopes, then the intercept) and margins m; `separating`: b, where every
# row lies beyond the tie tolerance on its side. NULL without finite
# margins.
fit_margins <- function(z, cls, made = NULL, threads = 1L) {
  if (ncol(z) + 1L >= nrow(z)) return(NULL)   # the linear programs are as cheap
  b <- logistic_fit(z, cls, NULL, threads = threads, until_separated = TRUE,
                    taken = made)
  if (!is.null(made)) made$fit <- b
  if (is.null(b)) return(NULL)
  b <- c(b[-1L], b[1L])
  m <- margins(z, cls, b)
  if (is.null(m) || !all(is.finite(m))) return(NULL)
  list(b = b, m = m, separating = if (min(m) > tie_tolerance) structure(b, by = "logistic fit"))
}

# The separating program on the rows nearest the hyperplane of a fit
# (fit_margins()), as fitted_separation() tries it.
near_fit_separation <- function(z, cls, f, apart = NULL) {
  if (is.null(f)) return(NULL)
  nearest <- smallest_positions(f$m, max(500L, 10L * ncol(z)))
  d <- separating_spread(z, cls, nearest, apart)
  if (!is.null(d)) structure(d, by = "logistic fit and a linear program")
}

# Overlap weights from a logistic fit with coefficients b (intercept
# first) on the rows z weighted w (NULL: each 1): at the fit's optimum its
# gradient sum_i w_i (y_i - p_i) x_i vanishes, so mu_i = w_i |y_i - p_i|,
# divided by the least of them, balance the signed rows with every weight
# at least 1.
# NULL where some weight is 0 or not finite (the fit diverged: the classes
# may separate); whether they balance is for weights_held to check.
fit_weights <- function(z, cls, w, b, threads = 1L) {
  mu <- .Call(C_quorvane_fit_balance, z, as.integer(cls), if (!is.null(w)) as.double(w),
              as.double(b), as.integer(threads))
  least <- min(mu)
  if (!(least > 0) || !all(is.finite(mu))) return(NULL)
  mu <- mu / least
  if (all(is.finite(mu))) mu
}

# Whether the verdict on n distinct rows in p columns tries the programs on
# a spread of the rows first, before Newton's steps on every row: the
# spread's program costs its program_rows rows times about (p + 2)^2 a
# pivot, a step n (p + 1)^2, so the spread goes first beyond eight spreads
# of rows (10^5 x 300: 14 s against 4.5 s for the steps; 10^6 x 20: 0.26
# s against 0.78 s); and, with at most verdict_first_columns columns (the
# verdict before the search, where the classes may well separate), beyond
# one, where a fit or a program on the spread settles separated classes
# before the steps would fail on them.
spread_first <- function(n, p)
  n > program_rows && (p <= verdict_first_columns || n > 8 * program_rows)

# Overlap weights by Newton's steps on sum_i e^(-a_i b) - a_i b (see
# balance.cpp): mu = 1 + e^(-a_i b) >= 1 with sum_i mu_i a_i = 0, found in a
# few dozen passes over the rows where the classes overlap; NULL where the
# steps do not find them (the classes separate, or nearly), and the programs
# decide. With `free` (increasing rows), the weights are free on those
# alone and 1 on the others, and each step passes over those rows.
newton_overlap_weights <- function(z, cls, iterations = overlap_steps, threads = 1L,
                                   free = NULL) {
  r <- .Call(C_quorvane_overlap_weights, z, as.integer(cls), as.integer(iterations),
             as.integer(threads), if (!is.null(free)) as.integer(free))
  if (is.logical(r)) interrupted()
  r
}
overlap_steps <- 50L

# With at most as many rows as coefficients, the rows are most often
# affinely independent, and the least-norm b with a_i b = 1 for every signed
# row a_i = s_i (z_i, 1) separates them all: b = A' G^-1 1, G = A A' (sums
# in column order, the inversion with pivoting: the same bits everywhere).
# It is returned when every row lies strictly on its side; NULL otherwise
# (the programs decide then).
interpolating_direction <- function(z, cls) {
  a <- signed_rows(z, cls)
  n <- nrow(a)
  at <- t(a)
  gram <- vapply(seq_len(n), function(i) times_vector(a, at[, i]), numeric(n))
  inv <- .Fortran(C_vert, AMAT = gram, LDA = n, NORD = n, IPIV = integer(max(1L, n - 1L)),
                  ISTAT = 0L)
  if (inv$ISTAT != 0L) return(NULL)
  b <- times_vector(at, times_vector(matrix(inv$AMAT, n), rep(1, n)))
  m <- margins(z, cls, b)
  if (is.null(m) || !all(is.finite(m)) || min(m) <= tie_tolerance) return(NULL)
  b
}

# A direction strict on a working set of rows (first the spread), checked
# on every row: when all lie beyond the tie tolerance on its side, the
# classes are separated completely and it is returned. Otherwise the rows it
# fails join the set (a spread of them where they are many), for at most 4
# more programs, while the set grows. Failing that, with `apart`, the first
# of its directions that has every row strictly on its side in the data's
# own numbers (attribute "on": the rows within the tolerance); NULL when
# none does.
separating_spread <- function(z, cls, spread, apart = NULL) {
  working <- spread
  close <- NULL
  for (round in 1:5) {
    d <- strict_direction(z[working, , drop = FALSE], cls[working])
    if (is.null(d) || d$flat) break
    m <- margins(z, cls, d$b)
    failed <- which(m <= tie_tolerance)
    if (!length(failed)) return(d$b)
    if (is.null(close) && !is.null(apart) && min(m) > 0 && isTRUE(apart(d$b)))
      close <- structure(d$b, on = m <= tie_tolerance)
    grown <- sort(union(working, spread_rows(failed)))
    if (length(grown) == length(working)) break   # the same program again
    working <- grown
  }
  close
}

# The separating program's direction b on the rows z, with its margins m;
# `flat` when every row lies on its hyperplane (or b has no slope). Rows
# left on it are made strict where another separating direction can (a sum
# of separating directions separates), in up to 5 more programs. NULL when
# the program fails. When flat, `lambda` holds the first program's dual
# weights (Clp; NULL otherwise).
strict_direction <- function(z, cls) {
  b <- lp_separating(z, cls, seq_len(nrow(z)))
  if (is.null(b)) return(NULL)
  lambda <- attr(b, "lambda")
  b <- as.vector(b)
  m <- margins(z, cls, b)
  if (is.null(m) || max(m) <= tie_tolerance)
    return(list(b = b, m = m, flat = TRUE, lambda = lambda))
  for (round in 1:5) {
    touching <- which(m <= tie_tolerance)
    if (!length(touching)) break
    extra <- as.vector(lp_separating(z, cls, touching))
    m_extra <- if (!is.null(extra)) margins(z, cls, extra)
    if (is.null(m_extra) || max(m_extra[touching]) <= tie_tolerance) break
    b <- b + extra
    m <- margins(z, cls, b)
  }
  list(b = b, m = m, flat = FALSE)
}

# Weights mu >= 1 on the rows of a (distinct, increasing) whose weighted sum
# vanishes (free on the rows at positions `on` of `rows`, 1 on the others),
# checked from the data; NULL when the program or the check fails.
checked_weights <- function(z, cls, rows, on = seq_along(rows), in_data = NULL) {
  mu <- lp_overlap_weights(z, cls, rows, on)
  if (is.null(mu)) return(NULL)
  weights_held(z, cls, rows, mu, in_data)
}

# A separating direction b (intercept last) turned so that every row lies
# strictly on its class's side in the data's own numbers (rows$apart), or
# NULL. The rows within the tie tolerance of b's hyperplane (at most `most`)
# are seen with their distances from it stretched by 1 / tie_tolerance, so
# that the program resolves them: a direction d' strict on them there is,
# unstretched, a direction d strict on them in the data (a_i d = a'_i d'),
# and b + t d for t = 1, 2^-4, ..., 2^-40, or d itself, the first that
# checks out, keeps the rows far from the hyperplane on their sides too.
turned_apart <- function(rows, b, most = program_rows) {
  # every sum in order, so that the rows seen and the turn are the same on
  # every machine
  q <- length(b)
  len <- sqrt(sum_in_order(b[-q] * b[-q]))
  if (!(len > 0)) return(NULL)
  s <- class_signs(rows$cls)
  m <- s * (times_vector(rows$z, b[-q] / len) + b[q] / len)
  close <- which(m <= tie_tolerance)
  if (!length(close) || length(close) > most) return(NULL)
  a <- signed_rows(rows$z[close, , drop = FALSE], rows$cls[close])
  u <- b / sqrt(sum_in_order(b * b))
  along <- times_vector(a, u)
  stretch <- 1 / tie_tolerance
  seen <- a + (stretch - 1) * outer(along, u)
  # the rows as a cone through the origin: each as a row of class 1, and a
  # row of class 0 at the origin that keeps the program's intercept at or
  # below 0
  d <- strict_direction(rbind(seen, 0), c(rep(1L, nrow(seen)), 0L))
  if (is.null(d) || d$flat || !all(d$m[seq_along(close)] > 0)) return(NULL)
  turn <- d$b[seq_along(u)]
  turn <- turn + (stretch - 1) * sum_in_order(turn * u) * u
  for (t in c(2^-seq(0, 40, by = 4), Inf)) {
    candidate <- if (is.finite(t)) b + t * turn else turn
    if (isTRUE(rows$apart(candidate))) return(candidate)
  }
  NULL
}

# The candidates' logistic fit on these rows with their weights, where one
# was made.
first_fit_made <- function(cand, rows)
  if (!is.null(cand$first_fit)) list(b = cand$first_fit, w = rows$w)

# Complete separation when a candidate reached 0; otherwise, when asked for,
# the linear programs' verdict (`decided` when they ran before on these
# rows), whose separating direction is a candidate. The programs' own
# verdict is kept as the attribute "decided".
verdict_phase <- function(cand, rows, certify, decided = NULL) {
  if (certify && is.null(decided)) phase("quorv: verdict (linear programs)")
  verdict <- if (cand$count == 0L) list(verdict = "complete", reason = "")
             else if (certify) decided %||% decide_verdict(rows$z, rows$cls, rows$in_data,
                                                               apart = rows$apart,
                                                               threads = rows$threads %||% 1L,
                                                               fit = first_fit_made(cand, rows))
             else list(verdict = "not checked", reason = "not asked for")
  # its direction's count on these rows (or a bound of it, at least the best
  # then), where a pass before the search counted it
  known <- verdict$counted
  verdict$counted <- NULL
  raw <- verdict
  if (identical(verdict$verdict, "separating")) {
    q <- length(verdict$direction)
    cand$last_count <- NULL
    cand$consider(verdict$direction[-q], verdict$by %||% "linear program", known = known)
    raw$counted <- known %||% cand$last_count
    # closer to some rows than the tie tolerance, the direction may still
    # have every row strictly on its side in the data's own numbers
    below <- cand$count > 0L && !is.null(rows$apart) && isTRUE(rows$apart(verdict$direction))
    # or a turn of it may, where the program (accurate to some 1e-7) left
    # rows on or just across its hyperplane that every separating direction
    # passes closer than that
    if (!below && cand$count > 0L && !is.null(rows$apart) && any(verdict$on_hyperplane)) {
      turned <- turned_apart(rows, verdict$direction)
      if (!is.null(turned)) {
        verdict$direction <- turned
        cand$consider(turned[-q], "linear program, turned")
        below <- TRUE
      }
    }
    if (below) verdict$below_tolerance <- TRUE
    verdict$verdict <- if (cand$count == 0L || below) "complete"
                       else if (any(verdict$on_hyperplane)) "quasi-complete"
                       else "not checked"
    if (verdict$verdict == "not checked")
      verdict$reason <- "the linear program's direction did not separate when counted"
  }
  structure(verdict, decided = raw)
}

# Under complete separation, the coefficients that run off along the
# separating hyperplane ($direction, $threshold): +Inf, -Inf or 0, named as
# for quasi-complete separation (NA for constant and aliased columns).
# Where the signs were weighed against every separating hyperplane
# ($verdict$sign_determined), every estimable coefficient diverges: with
# the answer's sign, +Inf where the answer has it 0 (both signs occur
# there).
complete_diverging <- function(fit) {
  if (isFALSE(fit$intercept)) {   # through the origin: the coefficients themselves
    co <- coef.quorv(fit)
    if (anyNA(co)) return(NULL)
    out <- ifelse(abs(co) > 1e-8 * max(abs(co)), sign(co) * Inf, 0)
    out[fit$dropped] <- NA
    return(out)
  }
  if (!identical(names(fit$direction), fit$kept)) return(NULL)   # a reduced direction
  above <- if (fit$class_one_above) 1 else -1
  slopes <- above * fit$direction * fit$scale
  b0 <- -above * fit$threshold
  weighed <- fit$verdict$sign_determined
  if (is.null(weighed)) return(divergence(slopes, b0, fit, fit$columns))
  intercept <- data_intercept(c(slopes, b0), fit)$value
  signs <- c(intercept, slopes)
  finite_coefficients(fit, fit$columns, ifelse(signs < 0, -Inf, Inf))
}

# Which coefficients of the model diverge, and how, along the separating
# direction b on the standardised rows (slopes, then the intercept).
diverging_coefficients <- function(b, fit, names_all) {
  p <- length(b) - 1L
  divergence(b[seq_len(p)], b[p + 1L], fit, names_all)
}

# +Inf, -Inf or 0 (finite) for each coefficient of the model (intercept
# first) along a separating direction with standardised slopes `slopes` and
# intercept `b0` (at the columns' locations), decided in standardised units
# so that no column's scale moves them: a slope below 1e-8 of the
# direction's largest entry is 0; the intercept in the data's units,
# b0 - sum_j slopes_j location_j / scale_j, is 0 when below 1e-8 of the
# terms it sums. Constant columns and aliased ones ($aliased) are NA, as
# glm gives them.
divergence <- function(slopes, b0, fit, names_all) {
  big <- max(abs(c(slopes, b0)))
  per_unit <- slopes / fit$scale
  intercept <- b0 - sum(per_unit * fit$location)
  terms <- abs(b0) + sum(abs(per_unit * fit$location))
  out <- c(if (abs(intercept) > 1e-8 * terms) sign(intercept) * Inf else 0,
           ifelse(abs(slopes) > 1e-8 * big, sign(slopes) * Inf, 0))
  finite_coefficients(fit, names_all, out)
}

# The model's coefficients, intercept first: `values` for the kept columns
# (0 by default: finite), NA for constant and aliased columns.
finite_coefficients <- function(fit, names_all, values = rep(0, length(fit$kept) + 1L)) {
  full <- stats::setNames(rep(NA_real_, length(names_all) + 1L), c("(Intercept)", names_all))
  full[c("(Intercept)", fit$kept)] <- values
  full[intersect(fit$aliased, names(full))] <- NA
  full
}

# The kept columns aliased with the intercept and the columns before them,
# as glm's pivoting finds them (within 1e-7 of their span, here in
# standardised units, so that no scale moves it), on the distinct rows z;
# NULL where the QR's work, rows times (p + 1)^2, is beyond aliasing_work.
aliased_columns <- function(z, kept) {
  if (as.double(nrow(z)) * (ncol(z) + 1)^2 > aliasing_work) return(NULL)
  q <- qr(cbind(1, z))
  if (q$rank == ncol(z) + 1L) return(character())
  c("(Intercept)", kept)[q$pivot[-seq_len(q$rank)]]
}
