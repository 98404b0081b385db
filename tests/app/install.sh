#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the program, its desktop
# entry and its icon land where desktops look for them, under the names the entry uses.
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "install failed"; exit 1; }
entry=$prefix/share/applications/io.github.flockwork.Flockwork.desktop
failures=0
need() { [ -e "$1" ] || { echo "missing: ${1#$prefix/}"; failures=$((failures + 1)); }; }
need "$entry"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" 2>/dev/null)
icon_name=$(sed -n 's/^Icon=//p' "$entry" 2>/dev/null)
need "$prefix/bin/${exec_name:-no-Exec-line}"
need "$prefix/share/icons/hicolor/scalable/apps/${icon_name:-no-Icon-line}.svg"
[ -x "$prefix/bin/$exec_name" ] || { echo "program not executable"; failures=$((failures + 1)); }
"$prefix/bin/$exec_name" --version | grep -q '^flockwork ' || { echo "installed program does not run"; failures=$((failures + 1)); }
[ "$failures" = 0 ] && echo "install passed"
exit $((failures > 0))
