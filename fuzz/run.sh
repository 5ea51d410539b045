#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (./dev.sh fuzz configures it).
#
#   bash fuzz/run.sh BUILD_DIR [SECONDS] [TARGET...]
#
# TARGET: store, pcx, settings, import, exchange (default: all). Each target first replays its
# committed regression inputs (fuzz/regressions/TARGET), then runs SECONDS
# (default 60) from its seeds (written by velmor_fuzz_seeds, plus any
# committed under fuzz/corpus/TARGET) and its working corpus
# (BUILD_DIR/fuzz-corpus/TARGET, kept between runs). VELMOR_FUZZ_RUNS=N
# runs N executions instead of a time limit (the long runs). A crash, a leak,
# a hang (10 s per input), running out of memory or a sanitizer report fails
# the target; its input is kept in BUILD_DIR/fuzz-crashes/TARGET/. Every
# target runs as one process with one job.
#
# The readers of other programs' files (import, exchange) then run once
# more with long inputs: -max_len of 4 MiB from the first input on
# (-len_control=0), a corpus of their own (BUILD_DIR/fuzz-corpus-long/TARGET)
# and a timeout of 10 s per input, for half of SECONDS (at least 20 s; with
# VELMOR_FUZZ_RUNS, that many executions divided by 100). A reader that is
# not linear in its input, or keeps more than a bounded entry, fails there.
set -uo pipefail

build=${1:?usage: run.sh BUILD_DIR [SECONDS] [TARGET...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(store pcx settings import exchange)

declare -A max_len=([store]=12000 [pcx]=16384 [settings]=4096 [import]=8192 [exchange]=8192)
declare -A long_len=([import]=4194304 [exchange]=4194304)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

seeds=$build/fuzz-seeds
rm -rf "$seeds"
if ! "$build/fuzz/velmor_fuzz_seeds" "$seeds"; then
  echo "run.sh: the seeds could not be written" >&2
  exit 1
fi

failed=()
for target in "${targets[@]}"; do
  binary=$build/fuzz/velmor_fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "run.sh: no fuzz target $target in $build" >&2
    failed+=("$target")
    continue
  fi
  corpus=$build/fuzz-corpus/$target
  crashes=$build/fuzz-crashes/$target
  log=$build/fuzz-$target.log
  mkdir -p "$corpus" "$crashes"

  regressions=("$root/fuzz/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    if ! "$binary" -artifact_prefix="$crashes/" "${regressions[@]}" > "$log.regressions" 2>&1; then
      echo "run.sh: $target: a regression input fails again (see $log.regressions)" >&2
      tail -n 30 "$log.regressions" >&2
      failed+=("$target")
      continue
    fi
  fi

  extra=()
  [ -d "$root/fuzz/corpus/$target" ] && extra+=("$root/fuzz/corpus/$target")
  if [ -n "${VELMOR_FUZZ_RUNS:-}" ]; then
    limit=(-runs="$VELMOR_FUZZ_RUNS")
  else
    limit=(-max_total_time="$seconds")
  fi
  "$binary" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$target]:-4096}" \
    -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus" "$seeds/$target" "${extra[@]}" > "$log" 2>&1
  status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  if [ $status -ne 0 ]; then
    echo "run.sh: $target FAILED (exit $status) after ${executions:-?} executions; inputs kept in $crashes" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|target:' "$log" | head -n 20 >&2
    failed+=("$target")
  else
    echo "run.sh: $target: ${executions:-?} executions, ${coverage:-cov: ?}, no crash, leak or hang"
  fi

  [ -n "${long_len[$target]:-}" ] || continue
  long_corpus=$build/fuzz-corpus-long/$target
  mkdir -p "$long_corpus"
  if [ -n "${VELMOR_FUZZ_RUNS:-}" ]; then
    long_limit=(-runs=$(( VELMOR_FUZZ_RUNS / 100 + 1 )))
  else
    long_limit=(-max_total_time=$(( seconds / 2 > 20 ? seconds / 2 : 20 )))
  fi
  "$binary" "${long_limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len="${long_len[$target]}" -len_control=0 \
    -artifact_prefix="$crashes/long-" -print_final_stats=1 "$long_corpus" "$seeds/$target" > "$log.long" 2>&1
  status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log.long" | tail -n 1)
  if [ $status -ne 0 ]; then
    echo "run.sh: $target (long inputs) FAILED (exit $status) after ${executions:-?} executions; inputs kept in $crashes" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|target:' "$log.long" | head -n 20 >&2
    failed+=("$target (long)")
  else
    echo "run.sh: $target (long inputs up to ${long_len[$target]} bytes): ${executions:-?} executions, no crash, leak or hang"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "run.sh: failed: ${failed[*]}" >&2
  exit 1
fi
