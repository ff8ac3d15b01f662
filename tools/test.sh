#!/usr/bin/env bash
# The whole test suite: set-up, the native checks, the package tests.
# Ends with one line "N passed, N failed, N skipped" that counts expectations
# (testthat's and the native checks); a native test program that crashes or
# stops early counts as a failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mkdir -p build
bash tools/setup.sh
if [ -z "${QUORVANE_SKIP_INSTALL:-}" ]; then bash tools/install.sh; fi
export R_LIBS="${QUORVANE_LIB:-$root/build/lib}${R_LIBS:+:$R_LIBS}"

make -s -C tests/cpp >build/cpp-build.log 2>&1 || { cat build/cpp-build.log; exit 1; }
native_status=0
# QUORVANE_NATIVE replaces the native program (CI's check that a crash fails the suite)
${QUORVANE_NATIVE:-tests/cpp/test_native} >build/native.log 2>&1 || native_status=$?
cat build/native.log
native="$(tail -n 1 build/native.log)"
# A sanitizer build needs its runtime preloaded into R (R itself is not built with it).
if [ -n "${QUORVANE_R_PRELOAD:-}" ]; then
  LD_PRELOAD="$QUORVANE_R_PRELOAD" Rscript tools/run-testthat.R "$native" "$native_status"
else
  Rscript tools/run-testthat.R "$native" "$native_status"
fi
