#!/usr/bin/env bash
# Installs what the project needs, then configures and builds every tree:
#   build/          everything, RelWithDebInfo
#   build-asan/     the non-UI targets under ASan+UBSan
#   build-aarch64/  linqetahash for ARM Linux, statically linked
#   build-fuzz/     the libFuzzer targets of tests/fuzz (clang, ASan+UBSan)
# Safe to run again; it only does what is missing or out of date. It ends by
# printing the time each step took.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

times=""
step_start=$SECONDS
step_done() {  # name: records the wall time since the previous step ended
  local t=$((SECONDS - step_start))
  times+=$(printf '  %-22s %dm%02ds' "$1" $((t / 60)) $((t % 60)))$'\n'
  step_start=$SECONDS
}

packages=$(grep -v -E '^\s*(#|$)' tools/packages.txt | tr '\n' ' ')
missing=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' $packages 2>/dev/null \
            | awk '$2 != "ii" {print $1}' || true)
# dpkg-query says nothing of packages it has never heard of.
for p in $packages; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing="$missing $p"
done
missing=$(echo $missing | tr ' ' '\n' | sort -u | tr '\n' ' ')
if [ -n "${missing// /}" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "bootstrap: installing $missing"
  $sudo apt-get update -q </dev/null
  $sudo apt-get install -y -q --no-install-recommends $missing </dev/null
fi
step_done "packages"

jobs=$(nproc)

configure() {  # dir, cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
}

configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
step_done "build"

configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON -DZORV_BUILD_UI=OFF -DZORV_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
step_done "build-asan"

configure build-aarch64 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DZORV_HASHTOOL_ONLY=ON -DZORV_BUILD_UI=OFF -DZORV_BUILD_BENCH=OFF
cmake --build build-aarch64 -j "$jobs"
step_done "build-aarch64"

configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build build-fuzz -j "$jobs"
step_done "build-fuzz"

cat <<MSG
bootstrap: done
  programs:      $root/build/bin/
  kernel object: $root/build/kernel/vpn-kernel-core.o
  benchmarks:    $root/build/bench/
  sanitizers:    $root/build-asan/
  aarch64:       $root/build-aarch64/bin/
  fuzz targets:  $root/build-fuzz/fuzz/
bootstrap: time per step, $jobs cores
MSG
step_start=0
step_done "all"
printf '%s' "$times"
