#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs the engine with the given
# arguments; without game data (no -basedir) it runs on the generated sample game.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
args=("$@")
have_basedir=0
for a in "${args[@]}"; do [ "$a" = "-basedir" ] && have_basedir=1; done
if [ $have_basedir -eq 0 ]; then
  mkdir -p build/sample/kv1
  if [ ${#args[@]} -eq 0 ]; then
    args=(-dedicated +map start)
  fi
  args=(-basedir "$PWD/build/sample" "${args[@]}")
fi
exec build/morvasen "${args[@]}"
