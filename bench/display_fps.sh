#!/usr/bin/env bash
# Displayed steps per second of the real window on a 1920x1080x24 virtual X
# display: 700 agents, render interval 1, panel shown; the display that repaints
# only what changed against a full repaint of the whole frame, in one run with
# the repetitions of both interleaved. Rule 2 is the measure; rule 0 shows the
# display's own cost; rule 20 is the orbit show. One rule alone: add
# --benchmark_filter='BM_DisplayedSteps/.*rule:20'.
# Usage: bash bench/display_fps.sh [build dir] [more Google Benchmark flags]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
out=$(mktemp)
trap 'rm -f "$out"' EXIT
. bench/display_run.sh
run_display_bench "$build" "$out" --benchmark_repetitions=5 --benchmark_filter='BM_DisplayedSteps/' "$@"
# Medians as steps per second, and the ratio that counts.
awk -F, '/_median"/ {
    split($1, part, "/"); mode = part[2]; rule = part[3]; sub(/"/, "", rule)
    rate[rule, mode] = 1000 / $3; rules[rule] = 1
  }
  END {
    for (r in rules)
      printf "%s: %.0f displayed steps/s changing only what changed, %.0f with a full repaint: %.2fx\n",
        r, rate[r, "full:0"], rate[r, "full:1"], rate[r, "full:0"] / rate[r, "full:1"]
  }' "$out"
