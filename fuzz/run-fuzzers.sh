#!/bin/sh
# Builds the fuzz targets in their own clang build folder and runs each for a
# bounded time, side by side; then merges what each run found into its kept
# corpus (tests/data/<Name>Corpus, which ctest replays in the normal build)
# and prints, per target, runs, coverage, crashes and the kept corpus.
#
# usage: fuzz/run-fuzzers.sh [target...]         (default: every target)
#
#   FUZZ_SECONDS   seconds of fuzzing per target (60)
#   FUZZ_PARALLEL  targets run at once (the machine's cores)
#   FUZZ_JOBS      build jobs (2)
#   FUZZ_KEEP      inputs kept per corpus at most (90)
#   FUZZ_BUILD     the build folder (build-fuzz)
#
# The work folder of each target (<build>/fuzz-work/<Name>) keeps its run's
# corpus, its log and any crash input between runs. Exits 1 when a target
# crashed; the input is printed and left there (copy it into the kept corpus
# once the reader is fixed).
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-$(nproc)}
jobs=${FUZZ_JOBS:-2}
keep=${FUZZ_KEEP:-90}
build=${FUZZ_BUILD:-$repo/build-fuzz}
case $build in /*) ;; *) build=$repo/$build ;; esac

# clang with libFuzzer and the sanitizer runtimes (libclang-rt-dev), and
# llvm-symbolizer for the reports.
if ! command -v clang++ >/dev/null 2>&1 || ! command -v llvm-symbolizer >/dev/null 2>&1 ||
   ! dpkg -s libclang-rt-dev >/dev/null 2>&1; then
  echo "installing clang and the LLVM tools" >&2
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang llvm libclang-rt-dev
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUORVANE_FUZZ=ON \
    -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCHMARKS=OFF >&2
fi
list=$build/fuzz-targets.txt
if [ "$#" -gt 0 ]; then
  wanted=" $* "
  # Only the targets asked for (and their seed writers).
  targets=""
  while read -r name fuzzer seeder kept maxlen; do
    case $wanted in *" $name "*) ;; *) continue ;; esac
    targets="$targets ${name}Fuzzer"
    [ "$seeder" = "-" ] || targets="$targets ${name}Seeds"
  done <"$list"
else
  wanted=""
  targets=fuzzers
fi
echo "building the fuzz targets" >&2
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j "$jobs" >&2

# $1 name, $2 fuzzer, $3 seed writer or "-", $4 kept corpus, $5 largest input.
fuzz_one() {
  name=$1 fuzzer=$2 seeder=$3 kept=$4 maxlen=$5
  work=$build/fuzz-work/$name
  rm -rf "$work/seeds" "$work/merged" "$work/picked" "$work/merge.ctl"
  mkdir -p "$work/corpus" "$work/seeds" "$work/merged" "$kept"
  rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*
  if [ "$seeder" != "-" ]; then
    "$seeder" "$work/seeds" >/dev/null 2>&1 || echo "$name: the seed writer failed" >&2
    rm -rf "$work/seeds/root" "$work/seeds/scratch"
  fi
  status=0
  # -close_fd_mask=3: the readers' refusals stay out of the report.
  timeout $((seconds + 300)) "$fuzzer" -max_total_time="$seconds" -max_len="$maxlen" -timeout=20 \
    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "$work/seeds" "$kept" >"$work/log" 2>&1 || status=$?
  echo "$status" >"$work/status"

  # Edges only (no hit counts): at most $keep inputs are kept, picked
  # greedily by the features each adds (the smaller input on a tie).
  "$fuzzer" -merge=1 -use_counters=0 -close_fd_mask=3 -artifact_prefix="$work/merge-" -max_len="$maxlen" -timeout=20 -rss_limit_mb=2048 \
    -merge_control_file="$work/merge.ctl" "$work/merged" "$kept" "$work/seeds" "$work/corpus" \
    >"$work/merge.log" 2>&1 || true
  if [ -s "$work/merge.ctl" ]; then
    python3 - "$work/merge.ctl" "$keep" "$work/picked" <<'PICK'
import os, shutil, sys
control, keep, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = open(control).read().split("\n")
count = int(lines[0])
paths = lines[2:2 + count]
features, sizes = {}, {}
for line in lines[2 + count:]:
    parts = line.split()
    if len(parts) >= 3 and parts[0] == "STARTED":
        sizes[int(parts[1])] = int(parts[2])
    elif parts and parts[0] == "FT":
        features[int(parts[1])] = set(parts[2:])
covered, picked = set(), []
while len(picked) < keep:
    best = max(features, key=lambda i: (len(features[i] - covered), -sizes.get(i, 0)), default=None)
    if best is None or not features[best] - covered:
        break
    covered |= features.pop(best)
    picked.append(best)
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
for i in picked:
    shutil.copy(paths[i], os.path.join(out, os.path.basename(paths[i])))
PICK
    # Inputs named regression-* (a crash found once, kept after the fix)
    # stay whatever the merge picks.
    if [ -n "$(ls "$work/picked")" ]; then
      find "$kept" -maxdepth 1 -type f ! -name 'regression-*' -delete
      cp "$work/picked"/* "$kept"/
    fi
  fi
}

running=0
while read -r name fuzzer seeder kept maxlen; do
  case $wanted in "" | *" $name "*) ;; *) continue ;; esac
  echo "fuzzing $name for $seconds s" >&2
  fuzz_one "$name" "$fuzzer" "$seeder" "$kept" "$maxlen" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait
    running=0
  fi
done <"$list"
wait

failed=0
printf '%-20s %12s %8s %8s %8s %10s\n' target runs coverage features crashes corpus
while read -r name fuzzer seeder kept maxlen; do
  case $wanted in "" | *" $name "*) ;; *) continue ;; esac
  work=$build/fuzz-work/$name
  log=$work/log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  crashes=$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  files=$(find "$kept" -type f | wc -l)
  printf '%-20s %12s %8s %8s %8s %10s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$crashes" "$files files"
  if [ "$crashes" -gt 0 ] || [ "$(cat "$work/status")" != 0 ]; then
    failed=1
    find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) \
      -exec echo "  $name: {} (log: $log)" \;
    [ "$crashes" -gt 0 ] || echo "  $name: the run failed (log: $log)"
  fi
done <"$list"
exit "$failed"
