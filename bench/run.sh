#!/usr/bin/env bash
# Runs the store-against-SQLite benchmark of a build made by ./dev.sh bench and
# prints the machine and the table.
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
exec "$program" "$@"
