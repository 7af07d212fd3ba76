#!/usr/bin/env bash
# From the launcher's start to the first frame that lists the demo catalog
# (a demo app with its "Install" button), under a private Xvfb, against the
# signed demo channel of scripts/run.sh: a fresh home folder each run, so
# every run refreshes the repositories and channels before it can list them.
# Prints each run's time and the median. DEMO_FIRST_FRAME_RUNS sets the number
# of runs (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-lib.sh
runs="${DEMO_FIRST_FRAME_RUNS:-5}"

demo_build >/dev/null
demo_generate >/dev/null
demo_serve
work=$(mktemp -d)
demo_display "$work"

times=()
for i in $(seq "$runs"); do
  dump="$work/access-$i.tsv"
  (
    export KELVANE_DEMO_HOME="$work/home-$i" KELVANE_LAUNCHER_ACCESS_DUMP="$dump"
    demo_environment
    exec "$DEMO_LAUNCHER" >"$work/launcher-$i.log" 2>&1
  ) &
  pid=$!
  start=$(date +%s%N)
  listed=""
  for _ in $(seq 6000); do
    if [ -f "$dump" ] && grep -q "Orvik Notes" "$dump" && grep -qP '^Button\t1\t.*\tInstall$' "$dump"; then
      listed=$(date +%s%N)
      break
    fi
    sleep 0.01
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$listed" ]; then
    echo "run $i: the demo catalog was not listed within 60 s (log: $(tail -n 2 "$work/launcher-$i.log"))" >&2
    exit 1
  fi
  ms=$(((listed - start) / 1000000))
  times+=("$ms")
  echo "run $i: ${ms} ms from start to the demo catalog listed"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "median: ${median} ms over $runs runs"
