# Sourced by the display benchmarks' scripts, from the source tree's root.
# run_display_bench BUILD OUT [Google Benchmark flags...]: builds the display benchmark
# in BUILD and runs it on a 1920x1080x24 virtual X display, the repetitions of every
# case interleaved, its aggregates as CSV into OUT.
run_display_bench() {
  local build=$1 out=$2
  shift 2
  cmake --build "$build" --target flockwork_display_bench >/dev/null
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$build/flockwork_display_bench" --benchmark_min_time=2 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=csv "$@"
}
