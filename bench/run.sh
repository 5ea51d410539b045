#!/usr/bin/env bash
# Runs the store-against-SQLite benchmark of a build made by ./dev.sh bench and
# prints the machine and the table, then the import and export beside the
# store alone (velmor_exchange_bench [lines [addresses]], from
# VELMOR_EXCHANGE_BENCH, default 10000 100000).
#   bash bench/run.sh <build-dir> [velmor_bench options]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: bash bench/run.sh <build-dir> [options]" >&2
  exit 2
fi
build=$1; shift
program=$build/bench/velmor_bench
if [ ! -x "$program" ]; then
  echo "bench/run.sh: $program is missing (build it with ./dev.sh bench)" >&2
  exit 1
fi
tmp=${TMPDIR:-/tmp}
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
fs=$(df -PT "$tmp" | awk 'NR == 2 { print $2 " on " $1 }')
echo "Machine: $(nproc) CPUs ($cpu), $(uname -sr), files in $tmp ($fs)"
"$program" "$@"
exchange=$build/bench/velmor_exchange_bench
if [ ! -x "$exchange" ]; then
  echo "bench/run.sh: $exchange is missing (build it with ./dev.sh bench)" >&2
  exit 1
fi
# shellcheck disable=SC2086
exec "$exchange" ${VELMOR_EXCHANGE_BENCH:-10000 100000}
