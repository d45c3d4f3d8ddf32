#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any are missing.
#   deps.sh          everything: building, running, the tests, the package
#                    and fuzzing (what scripts/test.sh needs)
#   deps.sh --run    only what building and running the tool need (what
#                    scripts/start.sh needs)
set -euo pipefail

# Building and running: the compiler and the build tools, the production
# log's libraries, libsqlite3-dev and libpq-dev (its header: libpq5 is
# loaded when a server is named), found by pkg-config; libfmt-dev, the formatter of
# every message, used header-only (the program loads no libfmt); libre2-dev
# (RE2: a recipe's serial pattern, matched in linear time with its compiled
# size bounded). gzip, which compresses the manual pages and the changelog,
# is part of every system.
packages=(cmake ninja-build g++ pkg-config libsqlite3-dev libpq-dev libfmt-dev libre2-dev)
if [ "${1:-}" != --run ]; then
  # The tests and benchmarks; tmux runs the end-to-end tests; postgresql,
  # whose server the log's tests start (scripts/pg-test-server.sh);
  # groff-base and man-db render the manual pages in their test;
  # clang-format checks the format; dpkg-dev (dpkg-shlibdeps,
  # dpkg-buildflags) and file let CPack make the Debian package and lintian
  # checks it; clang and its runtime build the fuzzers; edid-decode checks
  # the stamped EDIDs in the tests; libncurses-dev gives the terminal benchmark
  # curses to compare with; screen is the GNU screen of an end-to-end test;
  # the reports' tests open the pages in chromium and read its screenshots
  # with libpng-dev; nlohmann-json3-dev parses the JSON lines in the tests;
  # udev's udevadm tests the package's udev rule; argyll's spotread is run
# once by the colorimeter's tests, with no instrument.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev tmux screen postgresql groff-base man-db
    clang-format dpkg-dev file lintian clang libclang-rt-dev edid-decode libncurses-dev
    chromium libpng-dev nlohmann-json3-dev udev argyll)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
