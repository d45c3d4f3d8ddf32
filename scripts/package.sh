#!/usr/bin/env bash
# Builds the Debian package (the `package` preset: a release installed under
# /usr, compiled with the distribution's hardening flags from
# dpkg-buildflags) with `cpack -G DEB`, checks its control fields (the
# Maintainer from packaging/maintainer, the version from the newest entry of
# packaging/changelog), that Depends names the package of every library the
# programs load, and its file list (tests/docs/installed_files.txt), runs
# lintian (-E --pedantic: any error or warning not overridden with a reason
# in packaging/lintian-overrides fails), runs it from a throw-away root (the
# package unpacked into a temporary folder), and then installs it on this
# machine with dpkg, checks that `iicadj --help` and `man iicadj` work, and
# removes it again, checking that nothing is left. The install step needs
# root (or sudo without a password) and is skipped, saying so, when iicadj
# is installed here already.
# The package is reproducible: every time stamp in it is SOURCE_DATE_EPOCH,
# by default the date of the newest entry of packaging/changelog, and a
# second build from scratch in a folder of its own (build/package-again)
# must give the same bytes.
# Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
# The distribution's flags: fortify, the stack protector, relro and bind-now;
# and its file-prefix map, so no path of this tree is in the programs.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l packaging/changelog -STimestamp)}
export SOURCE_DATE_EPOCH
# package_in FOLDER: the package preset built and packed in FOLDER; prints
# the package's path.
package_in() {
  # The build folder's own path (its include roots, the debug information
  # the build id is a digest of) mapped too, to one name for every folder.
  mkdir -p "$1"
  cmake --preset package -B "$1" \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS) -ffile-prefix-map=$(realpath "$1")=build" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
  cmake --build "$1" -j "$jobs" >/dev/null
  rm -f "$1"/packages/*.deb
  (cd "$1" && cpack -G DEB >cpack.log 2>&1) || { cat "$1/cpack.log" >&2; exit 1; }
  local made
  made=$(echo "$1"/packages/iicadj_*.deb)
  [ -f "$made" ] || { echo "package.sh: cpack made no package in $1" >&2; exit 1; }
  echo "$made"
}
deb=$(package_in build/package)

tmp=$(mktemp -d)
installed_here=no
cleanup() {
  if [ "$installed_here" = yes ]; then $sudo dpkg -r iicadj >/dev/null || true; fi
  rm -rf "$tmp"
}
sudo=""
trap cleanup EXIT
fail() { echo "package.sh: $*" >&2; exit 1; }

# Reproducible: built again from nothing elsewhere, the same bytes.
rm -rf build/package-again
again=$(package_in build/package-again)
if ! cmp -s "$deb" "$again"; then
  dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time >"$tmp/first"
  dpkg-deb --fsys-tarfile "$again" | TZ=UTC tar -tv --full-time >"$tmp/second"
  diff -u "$tmp/first" "$tmp/second" >&2 || true
  mkdir "$tmp/a" "$tmp/b"
  dpkg-deb -x "$deb" "$tmp/a" && dpkg-deb -x "$again" "$tmp/b"
  diff -rq "$tmp/a" "$tmp/b" >&2 || true
  fail "two builds of the package differ: $deb and $again"
fi
rm -rf build/package-again
dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk -v t="$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')" \
  '$4 " " $5 != t { print "package.sh: " $6 " is dated " $4 " " $5 ", not " t; bad = 1 } END { exit bad }' >&2 ||
  fail "a file in the package is not dated SOURCE_DATE_EPOCH"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = iicadj ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
maintainer=$(grep -v '^#' packaging/maintainer)
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "packaging/maintainer gives '$maintainer', not one line Name <address>"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)', not '$maintainer'"
changelog_version=$(head -n 1 packaging/changelog | sed -n 's/^iicadj (\([^)]*\)).*/\1/p')
[ "$(field Version)" = "$changelog_version" ] ||
  fail "Version is '$(field Version)', the newest entry of packaging/changelog '$changelog_version'"
[[ ", $(field Recommends)," == *", i2c-tools,"* ]] || fail "Recommends '$(field Recommends)' lacks i2c-tools"
[[ "$(field Description)" == *"parallel port"* && "$(field Description)" == *"I2C bus"* ]] ||
  fail "the Description does not name both the parallel port and the I2C bus"
for lib in libc6 libsqlite3-0; do
  [[ ", $(field Depends)," == *", $lib ("* ]] || fail "Depends '$(field Depends)' lacks $lib"
done
# The programs carry the C++ runtime and RE2 in them (CMakeLists.txt).
for lib in libstdc++6 libgcc-s1 libre2; do
  [[ ", $(field Depends)," != *", $lib"* ]] ||
    fail "Depends '$(field Depends)' names $lib, which the programs carry in them"
done
# libpq.so.5, which iicadj loads when a server is named, is in no NEEDED.
[[ ", $(field Depends)," == *", libpq5 (>= 14),"* ]] ||
  fail "Depends '$(field Depends)' lacks libpq5 (>= 14), the libpq.so.5 iicadj loads"
[ "$(field Description | wc -l)" -ge 3 ] || fail "the Description has no long text"

# The file list: the installed files under /usr, no more, no less.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort >"$tmp/files"
LC_ALL=C sort tests/docs/installed_files.txt | diff -u - "$tmp/files" ||
  fail "the package's files differ from tests/docs/installed_files.txt (- expected, + packaged)"
dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$2 != "root/root" { exit 1 }' ||
  fail "files in the package are not owned by root"

# lintian, as a distribution runs it. Every override carries its reason: the
# comment just above it.
awk '/^#/ { reason = 1; next } /^$/ { reason = 0; next }
     !reason { print FILENAME ": an override without a reason: " $0; bad = 1 }
     END { exit bad }' packaging/lintian-overrides >&2 ||
  fail "every lintian override needs a comment above it that says why"
if ! lintian -E --pedantic --fail-on error,warning "$deb" >"$tmp/lintian" 2>&1; then
  cat "$tmp/lintian" >&2
  fail "lintian reports an error or a warning (see above)"
fi
sed 's/^/package.sh: lintian: /' "$tmp/lintian"

# A throw-away root: the package unpacked, its programs and pages used there.
dpkg-deb -x "$deb" "$tmp/root"
# Every library the programs link comes from a package the Depends name, so
# a clean machine that installs those has all of them (the libraries those
# load in turn come by their own packages' Depends).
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
# Built with the distribution's hardening and stripped as it strips: bind-now
# and relro, fortified calls, the stack protector, no symbols, no .comment.
for program in "$tmp/root/usr/bin/"*; do
  name=$(basename "$program")
  dynamic=$(readelf -d "$program") segments=$(readelf -lW "$program")
  sections=$(readelf -SW "$program") symbols=$(readelf --dyn-syms -W "$program")
  [[ "$dynamic" =~ FLAGS.*BIND_NOW ]] || fail "$name is not linked with -z now"
  [[ "$segments" == *GNU_RELRO* ]] || fail "$name has no RELRO segment"
  [[ ! "$sections" =~ \ \.(comment|symtab)\  ]] || fail "$name keeps .comment or its symbols"
  [[ "$symbols" == *__stack_chk_fail* ]] || fail "$name has no stack protector"
  [[ "$symbols" =~ __[a-z]+_chk@ ]] || fail "$name calls no fortified function"
done
"$tmp/root/usr/bin/iicadj" --help | grep -- '--lpt' >/dev/null || fail "the unpacked iicadj --help does not answer"
grep -qx 'ExecStart=/usr/bin/iicadj station' "$tmp/root/usr/lib/systemd/system/iicadj-station@.service" ||
  fail "the station's unit does not start /usr/bin/iicadj station"
# The completion as bash loads it: the commands after "iicadj ".
# shellcheck disable=SC2016  # expanded by the inner bash
offered=$(bash --norc -c 'source "$1"; COMP_WORDS=(iicadj ""); COMP_CWORD=1; _iicadj; echo "${COMPREPLY[*]}"' \
  bash "$tmp/root/usr/share/bash-completion/completions/iicadj")
[[ " $offered " == *" station "* ]] || fail "the unpacked completion offers '$offered' after iicadj"
"$tmp/root/usr/bin/iicadj-model" dump "$tmp/root/usr/share/iicadj/CM1795.SFD" >/dev/null ||
  fail "the unpacked iicadj-model cannot read the sample model"
MANPATH=$tmp/root/usr/share/man man -P cat iicadj 2>/dev/null | grep '^NAME' >/dev/null ||
  fail "man does not show the unpacked page"
# The guide the package installs is the technician's: none of the README's
# developer sections (building, tests, fuzzing, packaging, layout) is in it.
guide=$tmp/root/usr/share/doc/iicadj/GUIDE.md
[ -s "$guide" ] || fail "the package holds no guide"
awk '/^# For the developer/ { dev = 1; next } /^# / { dev = 0 } dev && /^## / { print }' README.md |
  while read -r heading; do
    ! grep -qxF -- "$heading" "$guide" || fail "the installed guide has the developer's section '$heading'"
  done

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
  # Every file where the system looks for it (the udev rule and the
  # modules-load file too), but what this dpkg is set to leave out.
  mapfile -t excluded < <(sed -n 's/^path-exclude=//p' /etc/dpkg/dpkg.cfg.d/* 2>/dev/null || true)
  while read -r file; do
    skip=no
    for pattern in "${excluded[@]}"; do
      # shellcheck disable=SC2053  # the pattern is a glob, as dpkg reads it
      if [[ "/usr/$file" == $pattern ]]; then skip=yes; fi
    done
    [ $skip = yes ] || [ -f "/usr/$file" ] || fail "dpkg -i did not install /usr/$file"
  done <"$tmp/files"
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
  while read -r file; do
    [ ! -e "/usr/$file" ] || fail "dpkg -r left /usr/$file behind"
  done <"$tmp/files"
  for folder in /usr/share/iicadj /usr/share/doc/iicadj; do
    [ ! -e "$folder" ] || fail "dpkg -r left $folder behind"
  done
  echo "package.sh: installed, used (iicadj --help, man iicadj) and removed again"
fi
echo "$deb"
