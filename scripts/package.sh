#!/usr/bin/env bash
# Builds the Debian package (the `package` preset: a release installed under
# /usr) with `cpack -G DEB`, checks its control fields, that Depends names
# the package of every library the programs load, and its file list
# (tests/docs/installed_files.txt), runs it from a throw-away root (the
# package unpacked into a temporary folder), and then installs it on this
# machine with dpkg, checks that `iicadj --help` and `man iicadj` work, and
# removes it again. The install step needs root (or sudo without a password)
# and is skipped, saying so, when iicadj is installed here already.
# Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs" >/dev/null
rm -f build/package/packages/*.deb
(cd build/package && cpack -G DEB >cpack.log 2>&1) || { cat build/package/cpack.log; exit 1; }
deb=$(echo build/package/packages/iicadj_*.deb)
[ -f "$deb" ] || { echo "package.sh: cpack made no package"; exit 1; }

tmp=$(mktemp -d)
installed_here=no
cleanup() {
  if [ "$installed_here" = yes ]; then $sudo dpkg -r iicadj >/dev/null || true; fi
  rm -rf "$tmp"
}
sudo=""
trap cleanup EXIT
fail() { echo "package.sh: $*" >&2; exit 1; }

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = iicadj ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
for lib in libc6 libstdc++6 libgcc-s1; do
  [[ ", $(field Depends)," == *", $lib ("* ]] || fail "Depends '$(field Depends)' lacks $lib"
done
[ "$(field Description | wc -l)" -ge 3 ] || fail "the Description has no long text"

# The file list: the installed files under /usr, no more, no less.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort >"$tmp/files"
LC_ALL=C sort tests/docs/installed_files.txt | diff -u - "$tmp/files" ||
  fail "the package's files differ from tests/docs/installed_files.txt (- expected, + packaged)"
dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$2 != "root/root" { exit 1 }' ||
  fail "files in the package are not owned by root"

# A throw-away root: the package unpacked, its programs and pages used there.
dpkg-deb -x "$deb" "$tmp/root"
# Every library the programs link comes from a package the Depends name, so
# a clean machine that installs those has all of them (the libraries those
# load in turn, such as libpq's libssl, come by their own packages' Depends).
for program in "$tmp/root/usr/bin/"*; do
  needed=$(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
  ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }' | while read -r name lib; do
    grep -qxF "$name" <<<"$needed" || continue
    owner=""
    for path in "$lib" "$(realpath "$lib")"; do  # dpkg knows one of the two names
      owner=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    [[ ", $(field Depends)," == *", $owner ("* ]] ||
      fail "$(basename "$program") loads $lib of package '$owner', which Depends does not name"
  done
done
# grep reads each page whole (no -q): one that stopped at its match could
# end the writer by SIGPIPE, which pipefail takes for the writer's failure.
"$tmp/root/usr/bin/iicadj" --help | grep -- '--lpt' >/dev/null || fail "the unpacked iicadj --help does not answer"
"$tmp/root/usr/bin/iicadj-model" dump "$tmp/root/usr/share/iicadj/CM1795.SFD" >/dev/null ||
  fail "the unpacked iicadj-model cannot read the sample model"
MANPATH=$tmp/root/usr/share/man man -P cat iicadj 2>/dev/null | grep '^NAME' >/dev/null ||
  fail "man does not show the unpacked page"

# This machine: dpkg -i, use it as a technician would, dpkg -r.
if dpkg-query -W -f='${Status}' iicadj 2>/dev/null | grep -q 'install ok installed'; then
  echo "package.sh: iicadj is installed on this machine already; install check skipped"
elif [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
  echo "package.sh: not root and no sudo without a password; install check skipped"
else
  [ "$(id -u)" -ne 0 ] && sudo="sudo -n"
  $sudo dpkg -i "$deb" >/dev/null
  installed_here=yes
  [ "$(command -v iicadj)" = /usr/bin/iicadj ] || fail "iicadj is not /usr/bin/iicadj after dpkg -i"
  (cd / && iicadj --help) | grep -- '--lpt' >/dev/null || fail "the installed iicadj --help does not answer"
  if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    # A trimmed system (a container image) that installs no manual pages.
    echo "package.sh: dpkg here is set to leave out manual pages; man iicadj not checked"
  else
    [ "$(man -w iicadj)" = /usr/share/man/man1/iicadj.1.gz ] || fail "man -w iicadj finds '$(man -w iicadj)'"
    man -P cat iicadj 2>/dev/null | grep '^NAME' >/dev/null || fail "man iicadj shows nothing"
    man -P cat iicadj-model 2>/dev/null | grep '^NAME' >/dev/null || fail "man iicadj-model shows nothing"
  fi
  $sudo dpkg -r iicadj >/dev/null
  installed_here=no
  [ ! -e /usr/bin/iicadj ] && [ ! -e /usr/share/man/man1/iicadj.1.gz ] ||
    fail "dpkg -r left files behind"
  echo "package.sh: installed, used (iicadj --help, man iicadj) and removed again"
fi
echo "$deb"
