#!/bin/sh
# Fuzzes the sample-bank index reader, its checks and the bank built over an
# index (libFuzzer with AddressSanitizer, clang), then merges what the run
# found into the kept corpus tests/data/SampleBankIndexCorpus, which the
# unit tests replay.
#
# usage: fuzz/run-fuzzer.sh [seconds]      (default 60)
#
# Everything is built here from the sources, outside the CMake build; the
# work folder (FUZZ_WORK, default /tmp/sample-bank-index-fuzz) keeps the
# binaries, the seeds and the run's own corpus between runs.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
work=${FUZZ_WORK:-/tmp/sample-bank-index-fuzz}
kept=$repo/tests/data/SampleBankIndexCorpus
cxx=${CXX_FUZZ:-clang++}
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer"

mkdir -p "$work/generated/Bank/PCM" "$work/seeds" "$work/corpus" "$kept"
flatc --cpp -o "$work/generated/Bank/PCM" "$repo/core/Bank/PCM/SampleBankIndex.fbs"
includes="-I$repo/core -I$repo -I$repo/tools -I$work/generated"

cd "$repo"
# Coverage guides the fuzzer only through the index reader, its checks and
# the bank objects; the services below them are built with the sanitizer
# alone, which keeps the corpus small.
guided="
  fuzz/SampleBankIndexFuzzer.cpp
  core/Bank/PCM/ZarnUuid.cpp core/Bank/PCM/SampleBankIndexReader.cpp core/Bank/PCM/SampleBankBase.cpp
  core/Bank/PCM/SampleBankFlat.cpp core/Bank/PCM/MultiSampleBase.cpp core/Bank/PCM/MultiSampleFlat.cpp
  core/Bank/PCM/MultiSampleKeyZoneBase.cpp core/Bank/PCM/MultiSampleKeyZoneFlat.cpp core/Bank/PCM/SampleBase.cpp
  core/Bank/PCM/SampleFlat.cpp core/Bank/PCM/SampleDataSourceFlat.cpp"
services="
  core/Bank/PCM/SampleDataSourceBase.cpp core/Bank/PCM/SampleStartCache.cpp
  core/Bank/PCM/SampleCollectionRegistry.cpp core/Bank/PCM/DynamicHeap.cpp core/Bank/PCM/PcmDynamicHeap.cpp
  core/Bank/PCM/StreamingManager.cpp core/Bank/PCM/StreamingBuffer.cpp
  core/Storage/BinaryFileRead.cpp core/Storage/FileDescriptorIo.cpp core/Storage/Uuid.cpp
  core/Storage/PoolObject.cpp core/Storage/DynamicObjectPoolManager.cpp
  core/Storage/DynamicObjectPoolBase.cpp core/Storage/PoolObjectLoader.cpp
  core/Storage/PoolObjectLoadStatusListener.cpp
  core/Bank/Loading/BackgroundLoader.cpp
  $(ls core/System/*.cpp) $(ls core/Engine/Context/*.cpp)"

echo "building the fuzzer" >&2
rm -rf "$work/obj"
mkdir -p "$work/obj"
export FUZZ_CXX="$cxx" FUZZ_FLAGS="$flags" FUZZ_INCLUDES="$includes" FUZZ_OBJ="$work/obj"
# $1: the sanitizers; then the sources, compiled three at a time.
compile() {
  FUZZ_SANITIZE=$1
  export FUZZ_SANITIZE
  shift
  printf '%s\n' "$@" | xargs -P 3 -I{} sh -c \
    '$FUZZ_CXX $FUZZ_FLAGS $FUZZ_SANITIZE $FUZZ_INCLUDES -c {} -o "$FUZZ_OBJ/$(echo {} | tr / _).o"'
}
# shellcheck disable=SC2086
compile -fsanitize=fuzzer-no-link,address $guided
# shellcheck disable=SC2086
compile -fsanitize=address $services
$cxx -fsanitize=fuzzer,address "$work"/obj/*.o -lpthread -o "$work/SampleBankIndexFuzzer"

echo "building the test-bank writer for the seeds" >&2
# shellcheck disable=SC2086
$cxx $flags $includes tools/SampleBankWriter/*.cpp -o "$work/SampleBankWriter"

echo "writing the seeds" >&2
rm -rf "$work/banks"
for owner in 0 1 2; do
  for damage in None DataOffsetOutsideFile StartCacheOutsideFile StartCacheReversedRange NegativeFileIndex \
      LinkCycle LinkOutOfRange UnsupportedFrameLayout StartPointOutsideSample MissingRequiredField; do
    root="$work/banks/$owner-$damage"
    "$work/SampleBankWriter" "$root" --owner "$owner" --bank 5 --damage "$damage" >/dev/null
    find "$root" -name '*-0001-*ffffffff' -exec cp {} "$work/seeds/$owner-$damage" \;
  done
done
rm -rf "$work/banks"

echo "fuzzing for $seconds s" >&2
# -close_fd_mask=2: the refusals' error lines stay out of the fuzzer's report.
"$work/SampleBankIndexFuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -close_fd_mask=2 "$work/corpus" "$work/seeds" "$kept"

echo "merging into $kept" >&2
# Edges only (no hit counts). The merge's control file lists each input's
# features; at most $keep inputs are kept, picked greedily by the features
# each adds (the smaller input on a tie), so the kept corpus stays small.
keep=${FUZZ_KEEP:-90}
rm -rf "$work/merged" "$work/merge.ctl"
mkdir -p "$work/merged"
"$work/SampleBankIndexFuzzer" -merge=1 -use_counters=0 -close_fd_mask=2 -merge_control_file="$work/merge.ctl" \
  "$work/merged" "$kept" "$work/seeds" "$work/corpus"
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
print("kept %d inputs with %d features" % (len(picked), len(covered)), file=sys.stderr)
PICK
rm -f "$kept"/*
cp "$work/picked"/* "$kept"/
echo "kept corpus: $(ls "$kept" | wc -l) files, $(du -sh "$kept" | cut -f1)" >&2
