#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it on the built-in
# simulated monitor, in the demo work folder whose MNT.WRK names the sample
# model. Arguments are passed on to iicadj (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
cd build/release/demo 2>/dev/null || { mkdir -p build/release/demo && cd build/release/demo; }
exec ../iicadj "$@"
