#!/usr/bin/env bash
# A small experiment and its collect through the real program: the test command runs it
# under AddressSanitizer too, whose leak check fails the status of a collect that loses
# memory (the plots' Qt Charts objects).
set -u
exe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$(dirname "$0")/small.toml" "$tmp/small.toml"
"$exe" --experiment "$tmp/small.toml" --out "$tmp/out" --jobs 2 2>"$tmp/errors"
status=$?
if [ "$status" != 0 ]; then echo "FAIL: status $status"; cat "$tmp/errors"; exit 1; fi
for file in table.csv summary.csv experiment.json summary-polarisation.png summary-spread.png; do
  [ -s "$tmp/out/$file" ] || { echo "FAIL: no $file"; cat "$tmp/errors"; exit 1; }
done
echo "PASS: the experiment and its collect ended well"
