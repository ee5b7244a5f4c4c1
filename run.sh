#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs the engine with the given
# arguments; without game data (no -basedir) it runs on the generated sample game.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
args=("$@")
have_basedir=0
for a in "${args[@]}"; do [ "$a" = "-basedir" ] && have_basedir=1; done
# only what this run needs: the engine, and the sample game when it runs on that
targets=(morvasen)
[ $have_basedir -eq 0 ] && targets+=(sample)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVASEN_SAMPLE=ON >/dev/null
cmake --build build -j"$(nproc)" --target "${targets[@]}"
if [ $have_basedir -eq 0 ]; then
  mkdir -p build/sample/kv1
  if [ ${#args[@]} -eq 0 ]; then
    # a window on the start map where there is a display to show it, else a server
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
      args=(-window +map start)
    else
      args=(-dedicated +map start)
    fi
  fi
  args=(-basedir "$PWD/build/sample" "${args[@]}")
fi
exec build/morvasen "${args[@]}"
