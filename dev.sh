#!/usr/bin/env bash
# Build helper. Installs missing Debian packages (as root, or through sudo).
#   ./dev.sh run [words...]   build and start velmor (words: console lookup) in a data
#                             directory outside the checkout: $VELMOR_RUN_DIR, else
#                             ${XDG_DATA_HOME:-~/.local/share}/velmor-dev
#   ./dev.sh test             build with g++ (warnings are errors) and run every test
#   ./dev.sh sanitize         build with clang++, ASan and UBSan, run every test (unit and e2e)
#   ./dev.sh fuzz [seconds]   build the libFuzzer targets with clang++ and run each
#   ./dev.sh bench            build and run the benchmarks (release build)
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev libncurses-dev
          libsqlite3-dev liblmdb-dev tmux man-db python3 python3-vobject
          libcurl4-openssl-dev libexpat1-dev radicale openssl curl vdirsyncer khard)
install_missing() {
  local need=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  echo "dev.sh: installing ${need[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

configure_build() {   # dir, then cmake options
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
install_missing
case "$cmd" in
  run)
    configure_build build -DCMAKE_CXX_COMPILER=g++
    # The store files, the exports and kopie.txt land where velmor starts:
    # never in the checkout.
    data=${VELMOR_RUN_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/velmor-dev}
    mkdir -p "$data"
    echo "dev.sh: Adressen in $data" >&2
    cd "$data"
    exec "$root/build/app/velmor" "$@"
    ;;
  test)
    configure_build build -DCMAKE_CXX_COMPILER=g++ -DVELMOR_WERROR=ON
    ctest --test-dir build --output-on-failure --timeout 120 -j "$jobs"
    ;;
  sanitize)
    configure_build build-asan -DCMAKE_CXX_COMPILER=clang++ -DVELMOR_WERROR=ON \
      -DVELMOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan --output-on-failure --timeout 120 -j "$jobs"
    ;;
  fuzz)
    seconds=${1:-60}
    configure_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVELMOR_FUZZ=ON -DVELMOR_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
    bash fuzz/run.sh build-fuzz "$seconds"
    ;;
  bench)
    configure_build build-bench -DCMAKE_CXX_COMPILER=g++ -DVELMOR_BENCH=ON -DVELMOR_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=Release
    bash bench/run.sh build-bench "$@"
    ;;
  *)
    echo "usage: ./dev.sh run|test|sanitize|fuzz|bench" >&2
    exit 2
    ;;
esac
