#!/usr/bin/env bash
# The main job on a bundled example: set-up, install, and quorv() on mtcars.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mkdir -p build
bash tools/setup.sh
bash tools/install.sh
R_LIBS="$root/build/lib${R_LIBS:+:$R_LIBS}" Rscript tools/example.R
