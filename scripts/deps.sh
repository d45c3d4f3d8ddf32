#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any are missing.
set -euo pipefail

# groff-base and man-db render the manual pages in their test; dpkg-dev
# (dpkg-shlibdeps) and file let CPack work out the Debian package's Depends.
# The production log: libsqlite3-dev and libpq-dev (found by pkg-config),
# libssl-dev (libcrypto: the model file's SHA-256), and postgresql, whose
# server the log's tests start (scripts/pg-test-server.sh).
# edid-decode checks the stamped EDIDs in the tests.
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev tmux clang libclang-rt-dev
  groff-base man-db dpkg-dev file pkg-config libsqlite3-dev libpq-dev libssl-dev postgresql edid-decode)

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
