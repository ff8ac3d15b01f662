# From what the user gives to the cases the search counts: a case is a row of
# predictors with one class and a whole-number weight (how many observations
# it stands for). An ordinary row is one case of weight 1 (or its weight);
# a binomial row with s successes and f failures is two cases, s
# observations of class 1 and f of class 0. Cases of weight 0 take no part.

# Whole nonnegative numbers, or an error naming the argument.
check_counts <- function(w, n, arg) {
  if (!is.numeric(w) || is.complex(w) || length(w) != n)
    stop_arg(quote_arg(arg), " must be a numeric vector with one value per observation (", n, "), not ",
             if (is.numeric(w)) paste("of length", length(w)) else class(w)[1L], ".")
  if (anyNA(w) || any(!is.finite(w)) || any(w < 0))
    stop_arg(quote_arg(arg), " must be finite and nonnegative.")
  r <- round(w)
  if (any(abs(w - r) > 1e-7 * pmax(1, abs(w))))
    stop_arg(quote_arg(arg), " must be whole numbers: they count observations (the first that is not: ",
             format(w[abs(w - r) > 1e-7 * pmax(1, abs(w))][1L]), ").")
  r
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
    names <- colnames(y) %||% c("successes", "failures")
    return(list(row = c(seq_len(n), seq_len(n)), class = rep(1:0, each = n), weight = c(s, f),
                labels = c(names[2L], names[1L])))
  }
  if (is.matrix(y) && ncol(y) != 1L)
    stop_arg(quote_arg(arg), " must be a vector, or a two-column matrix of successes and failures; it ",
             "has ", ncol(y), " columns.")
  if (is.numeric(y) && !is.complex(y) && !anyNA(y) && all(y >= 0 & y <= 1) &&
      !all(y %in% c(0, 1))) {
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
