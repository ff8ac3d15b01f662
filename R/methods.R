# Printing, summaries and the plot of a "quorv" result.

class_names <- function(object) {
  if (is.null(object$classes)) c("residual <= 1e-6", "residual > 1e-6") else object$classes
}

columns_text <- function(cols) {
  if (length(cols) <= 6) paste(cols, collapse = ", ")
  else paste0(paste(cols[1:5], collapse = ", "), " and ", length(cols) - 5, " more")
}

print.quorv <- function(x, ...) {
  share <- sprintf("%.1f%%", 100 * x$count / x$n)
  cls <- paste0("\"", class_names(x), "\"")
  space <- columns_text(x$kept)
  cat("Separation count: ", x$count, " of ", x$n, " observations (", share, ")\n", sep = "")
  text <- if (!x$direction_found && isTRUE(x$too_few_rows)) {
    paste0("No direction could be evaluated: the random search draws subsets of as many ",
           "distinct rows as there are varying columns (", length(x$kept), "), and the data ",
           "have only ", x$distinct_rows, ". The count is the trivial bound n.")
  } else if (!x$direction_found) {
    paste0("No direction could be evaluated (every one of the ", x$subsets,
           " subsets drawn was degenerate), so the count is the trivial bound n.")
  } else if (x$count == 0L) {
    paste0("The classes ", cls[1], " and ", cls[2], " are completely separated by a ",
           "hyperplane in the space of ", space, ".",
           if (!is.null(x$classes)) paste0(" The maximum-likelihood estimate of a logistic or ",
                                           "probit model for this response does not exist."))
  } else {
    paste0("Removing ", x$count, " observation", if (x$count != 1L) "s", " (marked in ",
           "$wrong_side) leaves the classes ", cls[1], " and ", cls[2], " completely separated ",
           "by a hyperplane in the space of ", space, "; none of the ", x$subsets,
           " random directions", if (length(x$candidates)) " or the candidate fits",
           " tried needs fewer. The count is an upper bound on the true minimum.")
  }
  cat(strwrap(text), sep = "\n")
  if (!identical(x$found_by, "search"))
    cat(strwrap(paste0("Found by the ", x$found_by, "; the random search alone needed ",
                       x$search$count, ".")), sep = "\n")
  cat(strwrap(certificate_text(x)), sep = "\n")
  if (length(x$dropped))
    cat(strwrap(paste0("Dropped as constant: ", columns_text(x$dropped), ".")), sep = "\n")
  invisible(x)
}

certificate_text <- function(x) {
  switch(x$separation$verdict,
    separated = paste("Certificate: the direction ($direction) and threshold ($threshold)",
                      "separate the classes completely."),
    "not separable" = paste0("A linear program proves that no hyperplane separates the classes ",
                             "completely: no complete separation",
                             if (x$count == 1L) ", so 1 is the exact minimum", "."),
    separable = paste("A linear program finds that a hyperplane separates the classes",
                      "completely, with a margin too thin for the 1e-6 tie groups of the count."),
    paste0("Whether complete separation is possible was not checked",
           if (nzchar(x$separation$reason)) paste0(" (", x$separation$reason, ")"), "."))
}

summary.quorv <- function(object, ...) {
  structure(list(
    call = object$call, count = object$count, n = object$n,
    wrong_side = which(object$wrong_side),
    columns = data.frame(location = object$location, scale = object$scale,
                         row.names = object$kept),
    direction = object$direction, dropped = object$dropped,
    distinct_rows = object$distinct_rows, subsets = object$subsets,
    degenerate_subsets = object$degenerate_subsets, reductions = object$reductions,
    dimension = object$dimension, classes = class_names(object),
    class_sizes = tabulate(object$class + 1L, 2L), direction_found = object$direction_found,
    found_by = object$found_by, search_count = object$search$count,
    candidates = object$candidates, certificate = certificate_text(object)
  ), class = "summary.quorv")
}

print.summary.quorv <- function(x, ...) {
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat("Classes: ", x$classes[1], " (", x$class_sizes[1], ") and ", x$classes[2], " (",
      x$class_sizes[2], ")\n", sep = "")
  cat("Separation count: ", x$count, " of ", x$n, " (found by the ", x$found_by,
      "; the random search alone: ", x$search_count, ")\n", sep = "")
  if (length(x$candidates))
    cat(strwrap(paste("Candidate directions tried:", paste(x$candidates, collapse = "; "))),
        sep = "\n")
  cat(strwrap(x$certificate), sep = "\n")
  if (length(x$wrong_side))
    cat(strwrap(paste("Wrong side of the best threshold (rows):",
                      paste(x$wrong_side, collapse = " "))), sep = "\n")
  cat("Distinct rows: ", x$distinct_rows, "; directions tried: ", x$subsets,
      "; degenerate subsets: ", x$degenerate_subsets, "\n", sep = "")
  if (x$reductions > 0)
    cat("The rows lie in a lower-dimensional flat: the dimension was reduced ", x$reductions,
        " time(s), to ", x$dimension, "; the direction is in the reduced coordinates.\n",
        sep = "")
  cat("\nRetained predictor columns (median and scale used to standardise them):\n")
  print(x$columns)
  if (length(x$dropped)) cat("Dropped as constant:", paste(x$dropped, collapse = ", "), "\n")
  cat("\nBest direction (per unit of each column):\n")
  print(x$direction)
  invisible(x)
}

plot.quorv <- function(x, jitter = 0.08, main = NULL, ...) {
  if (!x$direction_found) stop("no direction was evaluated, so there is nothing to plot")
  cls <- class_names(x)
  # a fixed spread, so that plotting leaves the random number stream alone
  y <- x$class + jitter * (2 * ((seq_len(x$n) * 0.6180339887) %% 1) - 1)
  colours <- c("#1b6ca8", "#d1495b")
  if (is.null(main))
    main <- sprintf("Separation count %d of %d", x$count, x$n)
  graphics::plot(x$projection, y, col = colours[x$class + 1L], pch = 19, yaxt = "n",
                 ylim = c(-0.5, 1.5), xlab = "projection on the best direction (standardised)",
                 ylab = "", main = main, ...)
  graphics::axis(2, at = 0:1, labels = cls, las = 1, cex.axis = 0.8)
  graphics::abline(v = x$threshold, lty = 2)
  w <- which(x$wrong_side)
  graphics::points(x$projection[w], y[w], pch = 1, cex = 2, lwd = 1.5)
  graphics::legend("top", horiz = TRUE, bty = "n", cex = 0.8, pch = c(19, 19, 1, NA),
                   lty = c(NA, NA, NA, 2), col = c(colours, "black", "black"),
                   legend = c(cls, "wrong side", "threshold"))
  invisible(x)
}
