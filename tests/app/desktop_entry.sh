#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without an error, warning or hint.
set -u
out=$(desktop-file-validate "$1") || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "$out"; exit 1; }
echo "desktop entry passed"
