#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any are missing.
set -euo pipefail

# groff-base and man-db render the manual pages in their test; dpkg-dev
# (dpkg-shlibdeps) and file let CPack work out the Debian package's Depends;
# libncurses-dev and pkg-config give the terminal benchmark curses to compare
# with; screen is the GNU screen of an end-to-end test.
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev pkg-config
  tmux screen clang libclang-rt-dev
  groff-base man-db dpkg-dev file)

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
