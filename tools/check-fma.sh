#!/usr/bin/env bash
# Proves that the library's code holds no fused multiply-add, with GCC and,
# where installed, clang, at -O3 with FMA instructions available. A control
# file without the library's header must show FMA instructions, so the check
# is known to see them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/control.cpp" <<'CPP'
double axpy(const double* a, const double* b, double c, int n)
{ for (int i = 0; i < n; ++i) c = a[i] * b[i] + c; return c; }
CPP
flags="-std=gnu++17 -O3 -march=haswell -mfma -ffp-contract=fast -fPIC -I$root/src -I$(R RHOME)/include -I/usr/share/R/include"
status=0
for cxx in g++ clang++; do
  command -v "$cxx" >/dev/null 2>&1 || { echo "$cxx: not installed, skipped"; continue; }
  cflags="$flags"
  # clang honours the library's pragma unless contraction is forced with
  # -ffp-contract=fast, which it documents as overriding pragmas.
  [ "$cxx" = clang++ ] && cflags="${flags/-ffp-contract=fast/}"
  "$cxx" $cflags -c "$tmp/control.cpp" -o "$tmp/control.o"
  control=$(objdump -d "$tmp/control.o" | grep -c 'vfn\?m\(add\|sub\)[0-9]*[sp]d' || true)
  if [ "$control" -eq 0 ]; then echo "$cxx: control shows no FMA; the check cannot see them"; status=1; fi
  total=0
  for src in "$root"/src/*.cpp "$root"/src/*/*.cpp; do
    "$cxx" $cflags -c "$src" -o "$tmp/x.o"
    k=$(objdump -d "$tmp/x.o" | grep -c 'vfn\?m\(add\|sub\)[0-9]*[sp]d' || true)
    [ "$k" -eq 0 ] || { echo "$cxx: $k FMA instructions in ${src#$root/}"; status=1; }
    total=$((total + k))
  done
  echo "$cxx: control file $control FMA instructions, library sources $total"
done
exit $status
