# Models without an intercept: every hyperplane passes through the origin,
# {x : x b = 0}, and a row of class 1 is on the right side when x b > 0.
#
# Such a problem in p columns is the problem with an intercept in p - 1.
# Take a unit vector c that no row is orthogonal to, t = x c, and B an
# orthonormal basis of the vectors orthogonal to c. Then x = t c' + (x B) B',
# so x b = t (c'b + w B'b) with w = x B / t: along the rows w, the hyperplane
# through the origin is the hyperplane c'b + w g = 0 with an intercept, and a
# row with t < 0 changes class. The same rows lie on the wrong side of
# either, so the search, the verdict and the bounds run on (w, the changed
# classes) as they are, and the answer is mapped back: b = c theta0 + B g.
# Rows whose predictors are all 0 lie on every hyperplane through the
# origin: each must go, and they cannot make separation complete.
#
# The columns are first scaled by powers of two (exactly) to a largest
# magnitude in [1, 2), so that the choice of c does not depend on the units.
# Every sum runs over the columns in order, from 0: the same bits on every
# machine.

# x (rows) times v, as sums over the columns in order (compiled); the sum
# of v, in order.
times_vector <- function(x, v) .Call(C_quorvane_project_line, x, as.double(v))
sum_in_order <- function(v) .Call(C_quorvane_sum_in_order, as.double(v))

# A unit vector that the rows u (scaled to unit length) are as far from
# orthogonal to as the candidates allow: the columns' axes, the rows' mean,
# and pseudo-random vectors (integer steps, the same everywhere), the first
# with the largest least |u c|.
origin_centre <- function(u) {
  p <- ncol(u)
  unit <- function(v) v / sqrt(sum_in_order(v * v))
  score <- function(v) min(abs(times_vector(u, v)))
  mean_row <- times_vector(t(u), rep(1, nrow(u))) / nrow(u)
  candidates <- c(if (any(mean_row != 0)) list(unit(mean_row)),
                  lapply(seq_len(p), function(j) replace(numeric(p), j, 1)))
  state <- 0
  pseudo <- function() {
    v <- numeric(p)
    for (j in seq_len(p)) {
      state <<- (state * 5761 + 999) %% 65536
      v[j] <- state / 65536 - 0.5
    }
    unit(v)
  }
  scores <- vapply(candidates, score, 0)
  # rows crowding every candidate's orthogonal complement: more tries
  if (max(scores) < 0.05) {
    more <- replicate(64L, pseudo(), simplify = FALSE)
    candidates <- c(candidates, more)
    scores <- c(scores, vapply(more, score, 0))
  }
  candidates[[which.max(scores)]]
}

# An orthonormal basis (p x (p - 1)) of the vectors orthogonal to the unit
# vector c: the columns but one of the reflection that maps c to an axis.
orthogonal_basis <- function(c) {
  p <- length(c)
  k <- which.max(abs(c))
  v <- c
  v[k] <- v[k] + (if (c[k] < 0) -1 else 1)
  vv <- sum_in_order(v * v)
  h <- diag(p) - outer(v, v) * (2 / vv)
  h[, -k, drop = FALSE]
}

# The rows x (cases) of classes cls as the problem with an intercept sees
# them: w, the changed classes, and what maps the answer back.
origin_view <- function(x) {
  p <- ncol(x)
  ex <- vapply(seq_len(p), function(j) {
    m <- max(abs(x[, j]))
    if (m == 0) 0 else -floor(log2(m))
  }, 0)
  xs <- x
  for (j in seq_len(p)) xs[, j] <- times_pow2(x[, j], ex[j])
  size <- sqrt(times_vector(xs * xs, rep(1, p)))
  zero <- size == 0
  centre <- if (all(zero)) replace(numeric(p), 1L, 1)
            else origin_centre(xs[!zero, , drop = FALSE] / size[!zero])
  t <- times_vector(xs, centre)
  basis <- if (p > 1L) orthogonal_basis(centre) else matrix(0, 1L, 0L)
  w <- matrix(0, sum(!zero), ncol(basis))
  for (k in seq_len(ncol(basis))) w[, k] <- times_vector(xs[!zero, , drop = FALSE], basis[, k]) /
    t[!zero]
  colnames(w) <- if (ncol(w)) paste0("w", seq_len(ncol(w)))
  list(w = w, zero = zero, flip = t[!zero] < 0, t = t, centre = centre, basis = basis, ex = ex,
       xs = xs)
}

# Whether some column of w varies beyond rounding. The entries of w are
# ratios of the scaled rows' coordinates, near 1 in size: rows on one line
# through the origin give one value up to rounding, around 0 as well.
varies <- function(w) any(vapply(seq_len(ncol(w)), function(k) {
  v <- w[, k]
  (max(v) - min(v)) > 2^-30 * max(1, abs(v))
}, TRUE))

# The search and the phases after it for a model without an intercept, on
# the cases x (rows) of classes y (0/1) with weights (or NULL): the problem
# with an intercept on origin_view()'s rows, its answer mapped back. The
# arguments as for fit_separation.
separation_through_origin <- function(x, y, weights, settings, classes) {
  view <- origin_view(x)
  cls <- as.integer(y)
  wt <- if (is.null(weights)) rep(1L, nrow(x)) else as.integer(weights)
  keep <- which(!view$zero)
  changed <- cls[keep]
  changed[view$flip] <- 1L - changed[view$flip]
  # coefficients of the columns as slopes of w (the intercept's part is
  # c'b, which a direction of w does not carry)
  into_w <- function(b) times_vector(t(view$basis), times_pow2(b, -view$ex))
  # the settings with the candidate directions in w
  in_w <- function(settings) {
    if (!is.null(settings$directions))
      settings$directions <- matrix(apply(settings$directions, 2L, into_w), ncol(view$w))
    if (!is.null(settings$model_coef)) settings$model_coef <- into_w(settings$model_coef)
    settings
  }
  fit <- if (length(keep) && ncol(view$w) && varies(view$w))
    fit_separation(x = view$w, y = as.double(changed), theta = c(rep(0, ncol(view$w)), 0.5),
                   settings = in_w(settings), classes = classes, binary = TRUE,
                   weights = if (!all(wt[keep] == 1L)) wt[keep], allow_flat = TRUE)
  fit <- if (is.null(fit)) flat_through_origin(view, changed, wt[keep], classes, settings$call)
         else fit
  from_origin(fit, view, cls, wt, predictor_names(x))
}

# When the rows w have no varying column (one predictor, or rows all on one
# line through the origin), a hyperplane through the origin puts each side
# of the line on one side: as the problem with an intercept sees it, every
# row at one point, each class all on one side. The lighter class goes; a
# tie keeps class 1. Every such hyperplane is one of the two: the count is
# exact, and with both classes there the weights 1 / (class weight) on
# every row balance them, an overlap.
flat_through_origin <- function(view, cls, wt, classes, call) {
  n <- length(cls)
  heavy <- c(sum(wt[cls == 0L]), sum(wt[cls == 1L]))
  ones_kept <- heavy[2L] >= heavy[1L]
  wrong <- if (ones_kept) cls == 0L else cls == 1L
  count <- as.integer(min(heavy))
  verdict <- if (count == 0L || !n) list(verdict = "complete", reason = "")
             else list(verdict = "overlap", reason = "",
                       weights = max(heavy) / heavy[cls + 1L])
  side <- list(count = count, direction = stats::setNames(numeric(0), character(0)),
               wrong_side = wrong, projection = numeric(n), threshold = -1,
               class_one_above = ones_kept)
  structure(c(side, list(
    n = as.integer(sum(wt)), direction_found = n > 0L, degenerate_subsets = 0L,
    too_few_rows = FALSE, subsets = 0L, ndir_requested = 0L, ndir_capped = FALSE,
    kept = character(0), dropped = character(0), location = numeric(0), scale = numeric(0),
    distinct_rows = n, multiplicity = as.integer(wt), row = seq_len(n), reductions = 0L,
    dimension = 0L, class = cls, classes = classes, binary = TRUE, theta = 0.5, call = call,
    columns = character(0), search_seconds = 0, search = side, found_by = "search",
    verdict = verdict, lower = count, lower_by = "one line", lower_certificates = list(),
    lower_stopped = FALSE, time_limited = FALSE, stopped = character(),
    exact = list(status = "proven", seconds = 0, subsets = list()), candidates = character(0),
    upper = count)), class = "quorv")
}

# The answer on the rows w mapped back to the cases x: the hyperplane
# through the origin in the columns, each case's x b (positive on the class-1
# side), the classes as given, and the rows at the origin added: on the
# wrong side of every hyperplane, each adds its weight to the count and to
# the lower bound, and lies on the hyperplane of a separation.
from_origin <- function(fit, view, cls, wt, columns) {
  keep <- which(!view$zero)
  n <- length(cls)
  at_origin <- sum(wt[view$zero])
  in_columns <- function(direction, threshold, above) {
    if (!identical(names(direction), fit$kept)) return(rep(NA_real_, length(columns)))
    g <- numeric(ncol(view$w))
    g[match(fit$kept, colnames(view$w))] <- direction
    theta0 <- -sum_in_order(direction * fit$location) - threshold
    sgn <- if (above) 1 else -1
    b <- view$centre * (sgn * theta0)
    for (k in seq_along(g)) b <- b + view$basis[, k] * (sgn * g[k])
    b / sqrt(sum_in_order(b * b))          # in the scaled columns, unit length
  }
  spread <- function(v, fill) {            # one per case, the origin's rows filled
    out <- rep(fill, n)
    out[keep] <- v
    out
  }
  side <- function(part) {
    b <- in_columns(part$direction, part$threshold, part$class_one_above)
    list(count = part$count + at_origin,
         direction = stats::setNames(times_pow2(b, view$ex), columns),
         wrong_side = spread(part$wrong_side, TRUE),
         projection = if (anyNA(b)) rep(NA_real_, n) else times_vector(view$xs, b),
         threshold = 0, class_one_above = TRUE)
  }
  fit[line_fields] <- side(fit)
  if (!is.null(fit$search)) fit$search <- side(fit$search)
  fit$class <- cls
  fit$n <- as.integer(sum(wt))
  # the rows at the origin: one distinct row per class
  zero_cls <- sort(unique(cls[view$zero]))
  nu <- fit$distinct_rows
  fit$row <- spread(fit$row, 0L)
  fit$row[view$zero] <- nu + match(cls[view$zero], zero_cls)
  fit$multiplicity <- c(fit$multiplicity,
                        vapply(zero_cls, function(k) sum(wt[view$zero & cls == k]), 0L))
  fit$distinct_rows <- nu + length(zero_cls)
  fit$lower <- fit$lower + at_origin
  fit$upper <- fit$count
  fit$lower_certificates <- lapply(fit$lower_certificates, function(cert) {
    cert$rows <- keep[cert$rows]
    cert
  })
  fit$exact$subsets <- lapply(fit$exact$subsets, function(s) keep[s])
  kept <- columns[apply(view$xs != 0, 2L, any)]
  fit$verdict <- origin_verdict(fit$verdict, view, fit, in_columns, spread, at_origin, kept, cls)
  fit$kept <- kept
  fit$dropped <- setdiff(columns, kept)
  fit$direction <- fit$direction[kept]
  fit$location <- stats::setNames(numeric(length(kept)), kept)
  fit$scale <- stats::setNames(rep(1, length(kept)), kept)
  fit$columns <- columns
  fit$intercept <- FALSE
  fit$at_origin <- at_origin
  if (fit$verdict$verdict == "complete") fit$verdict$diverging <- complete_diverging(fit)
  # under overlap every coefficient is finite (constant columns NA)
  if (fit$verdict$verdict == "overlap")
    fit$verdict$diverging <- stats::setNames(ifelse(columns %in% kept, 0, NA_real_), columns)
  fit$aliased <- NULL   # found in the rows' own coordinates, not the columns
  fit$verdict$separated_by <- NULL
  fit
}

# The verdict of the rows w in the columns: rows at the origin make a
# complete separation quasi-complete (they lie on every hyperplane through
# it, so no complete separation: proven) and lie on a quasi-complete one.
# Overlap weights mu on the rows w balance s (w, 1); mu / |t| balance the
# signed rows s x themselves, which is checked in the data's own numbers
# (those of the rows at the origin are 1: they add nothing).
origin_verdict <- function(v, view, fit, in_columns, spread, at_origin, kept, cls) {
  if (v$verdict == "complete" && at_origin > 0) {
    v <- list(verdict = "quasi-complete", reason = "", on_hyperplane = view$zero, exact = TRUE)
    b <- fit$direction
  } else if (v$verdict == "quasi-complete") {
    v$on_hyperplane <- spread(v$on_hyperplane, TRUE)
    q <- length(v$direction)
    g <- v$direction[-q] / fit$scale
    b <- in_columns(stats::setNames(g, fit$kept), -v$direction[q], TRUE)
    names(b) <- names(fit$direction)
    v$direction <- NULL
  }
  if (v$verdict == "quasi-complete") {
    big <- max(abs(b))
    v$diverging <- ifelse(abs(b) > 1e-8 * big, sign(b) * Inf, 0)
    v$diverging[!(names(b) %in% kept)] <- NA
  }
  if (v$verdict == "overlap") {
    keep <- which(!view$zero)
    first <- match(seq_along(v$weights), fit$row[keep])
    mu <- v$weights / abs(view$t[keep][first])
    mu <- c(mu / min(mu), rep(1, fit$distinct_rows - length(mu)))
    once <- !duplicated(fit$row)                 # the weights are per distinct row
    if (!balanced(view$xs, cls, ifelse(once, mu[fit$row], 0))) {
      return(list(verdict = "not checked",
                  reason = "the overlap certificate did not check out in the data's numbers"))
    }
    v$weights <- mu
  }
  v
}

# Whether the weights a (one per case, 0 where a row's weight is given by
# another case of it) balance the signed rows s x: their
# weighted sum within 1e-9 of their weighted size, column by column.
balanced <- function(x, cls, a) {
  signed <- a * class_signs(cls)
  sums <- times_vector(t(x), signed)
  size <- times_vector(t(abs(x)), a)
  all(abs(sums) <= mean_tolerance * pmax(size, .Machine$double.xmin))
}
