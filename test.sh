#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs the tests. Under CI=true every
# warning is an error, and it also builds and runs the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-san/, and runs every fuzz target for a bounded
# time from build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
jobs=$(nproc)
# CI builds treat every warning as an error
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVASEN_WERROR=$werror >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

if [ "${CI:-}" = "true" ]; then
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DMORVASEN_SANITIZE=ON -DMORVASEN_BENCH=OFF \
        -DMORVASEN_WERROR=ON >/dev/null
  cmake --build build-san -j"$jobs"
  (cd build-san && ctest --output-on-failure -j"$jobs" --timeout 900)

  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
        -DCMAKE_CXX_COMPILER=clang++-14 -DMORVASEN_FUZZ=ON -DMORVASEN_TESTS=OFF \
        -DMORVASEN_BENCH=OFF -DMORVASEN_SAMPLE=OFF -DMORVASEN_WERROR=ON >/dev/null
  cmake --build build-fuzz -j"$jobs"
  fuzz/run_all.sh build-fuzz "${FUZZ_SECONDS:-45}"
fi
