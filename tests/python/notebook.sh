#!/usr/bin/env bash
# Executes the example notebook as its readers would, with Debian's Jupyter: the test
# fails when any cell fails.
set -eu
notebook=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
jupyter nbconvert --to notebook --execute --ExecutePreprocessor.timeout=600 \
  --output-dir "$out" "$notebook"
echo "PASS: every cell of ${notebook##*/} ran"
