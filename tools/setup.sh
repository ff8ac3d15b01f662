#!/usr/bin/env bash
# Installs what building and testing quorvane needs and a fresh machine may
# lack: R with its development files, a C++17 compiler, testthat, the
# linear-programming solvers of the verdict (Clp, and lpSolve as its
# fallback), the packages the tests use (brglm2's data, lme4 and glmmTMB)
# and those that build the vignette (knitr, rmarkdown, pandoc). Debian's
# packages by name; nothing is installed that is already there.
set -euo pipefail

need=()
command -v R >/dev/null 2>&1 || need+=(r-base)
[ -f "$(R RHOME 2>/dev/null)/include/R.h" ] || [ -f /usr/share/R/include/R.h ] || need+=(r-base-dev)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
if command -v Rscript >/dev/null 2>&1; then
  Rscript -e 'quit(status = !requireNamespace("testthat", quietly = TRUE))' || need+=(r-cran-testthat)
  # the linear-programming solver of the verdict
  Rscript -e 'quit(status = !requireNamespace("lpSolve", quietly = TRUE))' || need+=(r-cran-lpsolve)
  # the generics of tidy() and glance(), registered when it is there
  Rscript -e 'quit(status = !requireNamespace("generics", quietly = TRUE))' || need+=(r-cran-generics)
  # the data of the tests' endometrial example
  Rscript -e 'quit(status = !requireNamespace("brglm2", quietly = TRUE))' || need+=(r-cran-brglm2)
  # the mixed models the tests check, and the vignette's builders
  Rscript -e 'quit(status = !requireNamespace("lme4", quietly = TRUE))' || need+=(r-cran-lme4)
  Rscript -e 'quit(status = !requireNamespace("glmmTMB", quietly = TRUE))' || need+=(r-cran-glmmtmb)
  Rscript -e 'quit(status = !requireNamespace("knitr", quietly = TRUE))' || need+=(r-cran-knitr)
  Rscript -e 'quit(status = !requireNamespace("rmarkdown", quietly = TRUE))' || need+=(r-cran-rmarkdown)
else
  need+=(r-cran-testthat r-cran-lpsolve r-cran-generics r-cran-brglm2 r-cran-lme4 r-cran-glmmtmb
         r-cran-knitr r-cran-rmarkdown)
fi
# COIN-OR's Clp, the fast linear-programming solver of the verdict (found by
# the package's configure script)
pkg-config --exists clp 2>/dev/null || need+=(coinor-libclp-dev pkg-config)
# and Cbc, the 0/1 solver of the exact search
pkg-config --exists cbc 2>/dev/null || need+=(coinor-libcbc-dev)
# pandoc, which rmarkdown needs to build the vignette
command -v pandoc >/dev/null 2>&1 || need+=(pandoc)
for extra in "$@"; do
  dpkg -s "$extra" >/dev/null 2>&1 || need+=("$extra")
done

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
