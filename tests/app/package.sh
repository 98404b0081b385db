#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it as Debian's own
# tools do: lintian, the exact list of files, the manual page and the AppStream
# metadata, the manual's options against --help, that its Python module steps a flock,
# and (as root) that it installs, runs from /usr/bin, imports in Debian's Python and
# removes cleanly.
set -u
build=$1 source=$2
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; fail "cpack"; exit 1; }
deb=$(ls "$out"/flockwork_*_amd64.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { fail "no flockwork_<version>_amd64.deb"; exit 1; }
echo "built ${deb##*/}"

# lintian: no error; whatever else it says is printed.
report=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v 'root privileges')
[ -n "$report" ] && echo "$report"
grep -q '^E:' <<<"$report" && fail "lintian reports errors"

# The Python module's file is named after the Python it was built for.
suffix=$(/usr/bin/python3 -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))")
module=usr/lib/python3/dist-packages/flockwork
expected="usr/bin/flockwork
$module/__init__.py
$module/__init__.pyi
$module/__main__.py
$module/_flockwork$suffix
$module/py.typed
usr/share/applications/io.github.flockwork.Flockwork.desktop
usr/share/doc/flockwork/README.md
usr/share/doc/flockwork/changelog.gz
usr/share/doc/flockwork/copyright
usr/share/icons/hicolor/scalable/apps/flockwork.svg
usr/share/man/man1/flockwork.1.gz
usr/share/metainfo/io.github.flockwork.Flockwork.metainfo.xml"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
[ "$files" = "$expected" ] || { fail "package contents"; diff <(echo "$expected") <(echo "$files"); }
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "dependencies not computed from the binary"
for need in python3 python3-numpy; do
  dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -q "^ *$need\b" || fail "no dependency on $need"
done
# Where the desktop is a Wayland session the window needs Qt's Wayland plugin to fill the screen.
dpkg-deb -f "$deb" Recommends | grep -qw 'qt6-wayland' || fail "qt6-wayland not recommended"

tree=$out/tree
dpkg-deb -x "$deb" "$tree"
# The module as packaged, stripped, from the package's own tree and nothing else.
simulation='import flockwork; s = flockwork.Simulation(seed=1); s.step(10); print(s.iteration)'
steps=$(cd "$out" && env -u PYTHONPATH PYTHONPATH="$tree/$module/.." /usr/bin/python3 -c "$simulation" 2>&1)
[ "$steps" = 10 ] || fail "the packaged module does not step: $steps"
appstreamcli validate --no-net "$tree/usr/share/metainfo/io.github.flockwork.Flockwork.metainfo.xml" \
  || fail "appstreamcli validate"
warnings=$(zcat "$tree/usr/share/man/man1/flockwork.1.gz" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || fail "manual page warnings: $warnings"

# The manual and --help name the same options; the metainfo's newest release is this version.
exe=$tree/usr/bin/flockwork
# --help lists an option at the start of an indented line; the manual under OPTIONS,
# each in the line after a .TP.
from_help=$("$exe" --help | grep -oE -- '^  --[a-z][a-z-]*' | tr -d ' ' | sort)
from_man=$(zcat "$tree/usr/share/man/man1/flockwork.1.gz" | sed 's/\\-/-/g' \
  | awk '/^\.SH/ { in_options = ($2 == "OPTIONS") } in_options && after_tp { print } { after_tp = /^\.TP/ }' \
  | grep -oE -- '--[a-z][a-z-]*' | sort)
[ "$from_help" = "$from_man" ] || { fail "manual and --help differ in options"; diff <(echo "$from_help") <(echo "$from_man"); }
# Both name the rules, spaces, colour modes and shapes by number and caption: --help two
# to a line from the panel's own items, the manual one to a line.
items_help=$("$exe" --help | grep -E '^    [0-9]' | sed -E 's/^ +//; s/ {2,}([0-9]+ )/\n\1/' | sort)
items_man=$(zcat "$tree/usr/share/man/man1/flockwork.1.gz" | sed 's/\\-/-/g' \
  | awk '/^\.SH/ { in_options = ($2 == "OPTIONS") } in_options' | grep -E '^[0-9]+ ' | sort)
[ -n "$items_help" ] || fail "--help lists no items"
[ "$items_help" = "$items_man" ] || { fail "manual and --help differ in items"; diff <(echo "$items_help") <(echo "$items_man"); }
version=$("$exe" --version | awk '{ print $2 }')
grep -q "<release version=\"$version\"" "$source/data/io.github.flockwork.Flockwork.metainfo.xml" \
  || fail "no AppStream release for version $version"
grep -q "^flockwork ($version)" "$source/data/debian/changelog" || fail "no changelog entry for version $version"

# Installing changes the machine, so it is done only as root and only where no
# flockwork package is installed already.
if [ "$(id -u)" != 0 ]; then
  echo "install check skipped: it needs root"
elif dpkg-query -W -f='${Status}' flockwork 2>/dev/null | grep -q 'install ok installed'; then
  echo "install check skipped: a flockwork package is installed already"
else
  if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$out/apt.log" 2>&1; then
    /usr/bin/flockwork --version | grep -q "^flockwork $version$" || fail "installed program does not run"
    steps=$(cd / && env -u PYTHONPATH /usr/bin/python3 -c "$simulation" 2>&1)
    [ "$steps" = 10 ] || fail "the installed module does not step: $steps"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge flockwork >>"$out/apt.log" 2>&1 || fail "remove"
    [ ! -e /usr/bin/flockwork ] || fail "program left behind after removal"
    [ ! -e /usr/share/doc/flockwork ] || fail "documentation left behind after removal"
    [ ! -e /usr/lib/python3/dist-packages/flockwork ] || fail "Python module left behind after removal"
  else
    cat "$out/apt.log"
    fail "apt-get install"
  fi
fi
[ "$failures" = 0 ] && echo "package passed"
exit $((failures > 0))
