#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer builds with
# warnings as errors, and runs every test in both.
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
