#!/usr/bin/env bash
# Steps per second with and without recording, in one run with the repetitions
# interleaved: the real window on a 1920x1080x24 virtual X display (700 agents,
# rule 2, render interval 1), and headless runs of the same scene.
# Usage: bash bench/recording_fps.sh [build dir] [more Google Benchmark flags]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
out=$(mktemp)
trap 'rm -f "$out"' EXIT
. bench/display_run.sh
run_display_bench "$build" "$out" --benchmark_repetitions=3 --benchmark_filter='Recorded|Headless' "$@" >/dev/null
# Medians: the steps_per_s counter, then each video's share of the speed without one.
awk -F, '/^name,/ { for (i = 1; i <= NF; ++i) if ($i == "\"steps_per_s\"") col = i }
  /_median"/ {
    split($1, part, "/"); kind = part[1]; sub(/^"BM_/, "", kind)
    rate[kind, part[2]] = $col; kinds[kind] = 1
  }
  END {
    split("none mp4 mkv", names, " ")
    for (k in kinds)
      for (v = 0; v <= 2; ++v)
        printf "%-22s %-4s %7.0f steps/s  %.2fx\n", k, names[v + 1], rate[k, "video:" v],
          rate[k, "video:" v] / rate[k, "video:0"]
  }' "$out"
