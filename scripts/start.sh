#!/usr/bin/env bash
# Installs what building and running need if it is missing, builds the tool
# alone (the `start` preset: no tests, no benchmarks), showing the build's
# progress, and starts it on the built-in simulated monitor, in the demo work
# folder whose MNT.WRK names the sample model. Arguments are passed on to
# iicadj (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --run
echo "Building iicadj in build/start"
cmake --preset start >/dev/null
cmake --build --preset start -j "$(nproc)"
cd build/start/demo
exec ../iicadj "$@"
