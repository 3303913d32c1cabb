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
  core/Storage/BinaryFileRead.cpp core/Storage/PoolObject.cpp core/Storage/DynamicObjectPoolManager.cpp
  core/Storage/DynamicObjectPoolBase.cpp core/Storage/PoolObjectLoader.cpp
  core/Storage/PoolObjectLoadStatusListener.cpp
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

sh "$repo/fuzz/merge-corpus.sh" "$work/SampleBankIndexFuzzer" "$work" "$kept"
