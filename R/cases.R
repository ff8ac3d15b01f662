# From what the user gives to the cases the search counts: a case is a row of
# predictors with one class and a weight (how many observations it stands
# for, or how much it weighs). An ordinary row is one case of weight 1 (or
# its weight); a binomial row with s successes and f failures is two cases,
# s observations of class 1 and f of class 0. Cases of weight 0 take no
# part.

# Finite nonnegative weights, or an error naming the argument. A value
# within 1e-7 of a whole number is that number (proportions times trials
# carry rounding), unless that would make a positive weight 0.
check_counts <- function(w, n, arg) {
  if (!is.numeric(w) || is.complex(w) || length(w) != n)
    stop_arg(quote_arg(arg), " must be a numeric vector with one value per observation (", n, "), not ",
             if (is.numeric(w)) paste("of length", length(w)) else class(w)[1L], ".")
  if (anyNA(w) || any(!is.finite(w)) || any(w < 0))
    stop_arg(quote_arg(arg), " must be finite and nonnegative.")
  r <- round(w)
  whole <- abs(w - r) <= 1e-7 * pmax(1, abs(w)) & !(w > 0 & r == 0)
  w <- as.double(w)
  w[whole] <- r[whole]
  w
}

# The cases of a binary response: a two-level factor, logical or 0/1 vector
# (one case per row), a two-column matrix of successes and failures, or
# proportions with weights (the number of trials), as glm takes them.
# Returns the data row, class (0/1) and weight of each case, and the names
# of the two classes.
binary_cases <- function(y, weights, n, arg, response) {
  w <- if (is.null(weights)) rep(1, n) else check_counts(weights, n, "weights")
  if (is.matrix(y) && ncol(y) == 2L && is.numeric(y)) {
    if (nrow(y) != n)
      stop_arg(quote_arg(arg), " has ", nrow(y), " rows but there are ", n, " observations.")
    s <- check_counts(y[, 1L] * w, n, paste0(arg, " (its successes, times the weights)"))
    f <- check_counts(y[, 2L] * w, n, paste0(arg, " (its failures, times the weights)"))
    # named as glm takes them: the first column's successes, the second's
    # failures
    names <- colnames(y) %||% c("", "")
    labels <- ifelse(nzchar(names), paste0(names, " (", c("successes", "failures"), ")"),
                     c("successes", "failures"))
    return(list(row = c(seq_len(n), seq_len(n)), class = rep(1:0, each = n), weight = c(s, f),
                labels = labels[2:1], case_labels = ifelse(nzchar(names), names, labels)[2:1]))
  }
  if (is.matrix(y) && ncol(y) != 1L)
    stop_arg(quote_arg(arg), " must be a vector, or a two-column matrix of successes and failures; it ",
             "has ", ncol(y), " columns.")
  # 0/1 first: on the usual binary response the range is then not checked
  if (is.numeric(y) && !is.complex(y) && !anyNA(y) && !all(y == 0 | y == 1) &&
      all(y >= 0 & y <= 1)) {   # not %in%: a hash of every value
    if (is.null(weights))
      stop_arg(quote_arg(arg), " holds proportions; give the number of trials of each as `weights`.")
    s <- check_counts(y * w, n, paste0(arg, " times `weights` (successes)"))
    f <- check_counts((1 - y) * w, n, paste0(arg, " times `weights` (failures)"))
    return(list(row = c(seq_len(n), seq_len(n)), class = rep(1:0, each = n), weight = c(s, f),
                labels = class_labels(c("0", "1"), response)))
  }
  b <- check_binary(y, n, arg)
  list(row = seq_len(n), class = as.integer(b$y), weight = w,
       labels = class_labels(b$labels, response))
}

# The cases with at least one observation, in row order (class 1 before
# class 0 within a row).
used_cases <- function(cases) {
  # every case used, one per row in row order (the usual data): as they are
  if (!anyNA(cases$weight) && all(cases$weight > 0) &&
      !is.unsorted(cases$row, strictly = TRUE)) return(cases)
  keep <- which(cases$weight > 0)
  # one case per row comes in row order already: no sort of every row
  if (is.unsorted(cases$row[keep], strictly = TRUE))
    keep <- keep[order(cases$row[keep], -cases$class[keep])]
  cases$row <- cases$row[keep]
  cases$class <- cases$class[keep]
  cases$weight <- cases$weight[keep]
  cases
}

# Class names for the print: factor levels as they are, 0/1 and logical
# values with the response's name.
class_labels <- function(labels, response) {
  if (all(labels %in% c("0", "1", "FALSE", "TRUE"))) paste(response, "=", labels) else labels
}

# From checked data to the result: the cases (rows, or successes and
# failures), each given to the search once with its weight; the result's
# per-observation fields are one per case. settings: quorv_settings() of
# the call; arg and response name the response in errors and labels; the
# data's row names and na.action go to the result.
fit_cases <- function(x, y, weights, theta, settings, arg, response, na_action = NULL,
                      row_names = NULL) {
  x <- check_predictors(x, if (arg == "y") "x" else sub("response", "predictors", arg))
  n <- nrow(x)
  if (!settings$intercept && !is.null(theta))
    stop_arg("`theta` gives residual signs from a fit with an intercept: it cannot be used ",
             "with a model without one.")
  if (is.null(theta)) {
    cases <- used_cases(binary_cases(y, weights, n, arg, response))
    y_case <- as.double(cases$class)
    theta <- c(rep(0, ncol(x)), 0.5)
    classes <- cases$labels
    binary <- TRUE
  } else {
    if (is.matrix(y) && ncol(y) != 1L)
      stop_arg(quote_arg(arg), " must be one numeric column with `theta`: its residuals give the classes.")
    yv <- check_response(y, n, arg)
    w <- if (is.null(weights)) rep(1, n) else check_counts(weights, n, "weights")
    cases <- used_cases(list(row = seq_len(n), class = rep(0L, n), weight = w))
    y_case <- yv[cases$row]
    theta <- check_theta(theta, ncol(x), "theta")
    classes <- c("residual within the tolerance or below", "residual above the tolerance")
    binary <- FALSE
  }
  if (!length(cases$row)) stop_arg("every weight is 0: there are no observations.")
  # weights that are not whole numbers: the phases count them scaled
  weights <- cases$weight
  scaled <- if (any(weights != round(weights))) scaled_weights(weights)
  if (!is.null(scaled)) cases$weight <- scaled$counts
  # counts are 32-bit integers
  total <- sum(cases$weight)
  if (total > .Machine$integer.max)
    stop_arg("the weights add up to ", format(total), " observations: at most ",
             .Machine$integer.max, " can be counted.")
  # the search takes each case once with its weight: no copy of a row per
  # observation; with one observation per row, in order, the rows and
  # response as they are (no copy at all)
  one_each <- length(cases$row) == n && all(cases$weight == 1) &&
    !is.unsorted(cases$row, strictly = TRUE)
  if (!one_each) x <- x[cases$row, , drop = FALSE]
  settings <- check_settings(settings, ncol(x))
  weighted <- if (!all(cases$weight == 1)) cases$weight
  # one case of weight 1 per row: the cases' weights and classes say nothing
  # more until the answer (at 10^6 rows the whole call would hold 12 MB)
  if (one_each && is.null(scaled)) cases$weight <- cases$class <- weights <- NULL
  fit <- if (settings$intercept)
    fit_separation(x = x, y = y_case, theta = theta, settings = settings, classes = classes,
                   binary = binary, weights = weighted)
  else separation_through_origin(x = x, y = y_case, weights = weighted, settings = settings,
                                 classes = classes)
  fit$verdict$direction <- NULL
  fit$weights <- if (is.null(cases$weight)) rep(1L, length(y_case)) else as.integer(cases$weight)
  if (!is.null(scaled)) fit <- weighed(fit, weights, scaled,
                                       at_origin = if (!settings$intercept) rowSums(x != 0) == 0)
  fit$case_row <- cases$row
  fit$case_names <- case_names(row_names %||% as.character(seq_len(n)), cases, binary,
                               anyDuplicated(cases$row) > 0L)
  fit$na.action <- na_action
  # the rows of the data used, and their names where the cases do not give
  # them all (a row of weight 0 has no case)
  fit$data_rows <- n
  if (!identical(cases$row, seq_len(n)) && !identical(unique(cases$row), seq_len(n)))
    fit$row_names <- row_names %||% as.character(seq_len(n))
  fit
}

# Names of the cases: the data's row names, with the class where a row is
# two cases.
case_names <- function(row_names, cases, binary, split) {
  nm <- row_names[cases$row]
  labels <- cases$case_labels %||% cases$labels
  if (binary && split) paste0(nm, " (", labels[cases$class + 1L], ")") else nm
}

# Weights that are not whole numbers, as the whole numbers the phases
# count: each weight times one power of two, 2^k, rounded down (and at
# least 1). Where every weight times 2^k is whole and the total at most
# 2^30, the counts are exact and k is the least that makes them so;
# otherwise 2^k brings the total near 2^30. No count then exceeds its
# weight times 2^k, but for the weights below 2^-k raised to 1: `slack`,
# the most those add to any set of the counts, is allowed for in the
# lower bound.
scaled_weights <- function(w) {
  total <- sum_in_order(w)
  for (k in 0:62) {
    if (total * 2^k > 2^30) break
    if (all(w * 2^k == round(w * 2^k))) return(list(counts = w * 2^k, scale = 2^k, slack = 0))
  }
  scale <- 2^floor(log2(2^30 / total))
  counts <- pmax(1, floor(w * scale))
  list(counts = counts, scale = scale, slack = sum_in_order(pmax(0, counts - w * scale)))
}

# The answer in the weights themselves: the count, n and each distinct
# row's multiplicity as sums of weights (in order: the same bits
# everywhere), the lower bound from the scaled counts' (less the slack),
# which no set's weight falls below. The groups' uses (in scaled counts) are
# dropped: each group forces the removal of one of its observations.
# at_origin: the cases whose predictors are all 0 (without an intercept).
weighed <- function(fit, w, scaled, at_origin = NULL) {
  weight_of <- function(rows) sum_in_order(w[rows])
  fit$weights <- w
  fit$n <- weight_of(TRUE)
  fit$multiplicity <- vapply(split(w, factor(fit$row, seq_len(fit$distinct_rows))),
                             sum_in_order, 0, USE.NAMES = FALSE)
  if (!is.na(fit$count)) fit$count <- fit$upper <- weight_of(fit$wrong_side)
  if (!is.null(fit$search) && !is.na(fit$search$count))
    fit$search$count <- weight_of(fit$search$wrong_side)
  if (!is.null(fit$lower) && !is.na(fit$lower)) {
    # the slack inflated past the rounding of its own sum, and an absolute
    # margin past that of the difference
    lower <- if (scaled$slack == 0) fit$lower / scaled$scale
             else (fit$lower - scaled$slack * (1 + 1e-6) - 2^-20) / scaled$scale
    fit$lower <- min(max(0, lower), fit$count)
  }
  fit$lower_certificates <- lapply(fit$lower_certificates, function(cert) {
    cert$times <- NULL
    cert
  })
  if (isTRUE(fit$at_origin > 0)) fit$at_origin <- weight_of(at_origin)
  fit$weight_scale <- scaled[c("scale", "slack")]
  fit
}
