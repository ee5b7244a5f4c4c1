#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, from its seed corpus.
# usage: fuzz/run_all.sh FUZZ_BUILD_DIR SECONDS
set -euo pipefail
fuzzdir=$(cd "$1" && pwd); seconds=$2
seeds=$fuzzdir/seeds
rm -rf "$seeds"; mkdir -p "$seeds"

targets=("$fuzzdir"/fuzz_*)
[ -e "${targets[0]}" ] || { echo "no fuzz targets"; exit 0; }
parallel=$(( $(nproc) / 2 )); [ $parallel -ge 1 ] || parallel=1
pids=(); names=(); status=0
for t in "${targets[@]}"; do
  name=${t##*/fuzz_}
  corpus=$fuzzdir/corpus/$name; mkdir -p "$corpus" "$seeds/$name"
  MORVASEN_WRITE_SEEDS="$seeds/$name" "$t" >/dev/null 2>&1 || { echo "seed writer of $name failed"; status=1; }
  (cd "$fuzzdir" && "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 "$corpus" "$seeds/$name" >"$fuzzdir/$name.log" 2>&1) &
  pids+=($!); names+=("$name")
  if [ ${#pids[@]} -ge $parallel ]; then
    wait "${pids[0]}" || { echo "fuzz target ${names[0]} failed"; tail -50 "$fuzzdir/${names[0]}.log"; status=1; }
    pids=("${pids[@]:1}"); names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "fuzz target ${names[$i]} failed"; tail -50 "$fuzzdir/${names[$i]}.log"; status=1; }
done
exit $status
