#!/usr/bin/env bash
# Builds and installs the package from this checkout into a private library
# (build/lib), so that nothing outside the checkout changes. Extra arguments go
# to R CMD INSTALL.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lib="${QUORVANE_LIB:-$root/build/lib}"
mkdir -p "$lib"
R CMD INSTALL --preclean --no-test-load --library="$lib" "$@" "$root" >"$root/build/install.log" 2>&1 ||
  { cat "$root/build/install.log"; exit 1; }
