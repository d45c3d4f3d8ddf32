#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer builds with
# warnings as errors, runs every test in both, builds and checks the Debian
# package, then runs each fuzzer briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=$(nproc)
for preset in ci-release ci-sanitize; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# The Debian package: its fields and files, and an install and removal on
# this machine where that is allowed (see the script).
echo "== package"
JOBS=$jobs bash scripts/package.sh

# A short deterministic run of every fuzzer (libFuzzer, clang), as a smoke
# test; long runs are for the fuzz preset by hand.
echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  "$fuzzer" -seed=1 -runs=200000 -max_total_time=20 2>&1 | tail -n 1
done
