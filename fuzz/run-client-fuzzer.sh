#!/bin/sh
# Fuzzes what a joined client reads from the instrument (notifications, and
# the answers to its requests) with libFuzzer and AddressSanitizer (clang),
# then merges what the run found into the kept corpus
# tests/data/ClientNotificationCorpus, which the client's unit tests replay.
#
# usage: fuzz/run-client-fuzzer.sh [seconds]      (default 60)
#
# The client library and the fuzzer are compiled here with clang, guided by
# coverage; everything below them (the schema, the stubs, the RPC layer, the
# scripted server, the storage objects) is linked from the CMake build in
# BUILD_DIR (default build/), whose client tests are built first. The work
# folder (FUZZ_WORK, default /tmp/client-notification-fuzz) keeps the
# binary, the seeds and the run's own corpus between runs.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$repo/build}
case $build in /*) ;; *) build=$repo/$build ;; esac
work=${FUZZ_WORK:-/tmp/client-notification-fuzz}
kept=$repo/tests/data/ClientNotificationCorpus
cxx=${CXX_FUZZ:-clang++}
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer"

[ -f "$build/build.ninja" ] || { echo "ERROR: $build is not a configured build (make build)" >&2; exit 1; }
mkdir -p "$work/seeds" "$work/corpus" "$kept"

echo "building the client tests in $build" >&2
ninja -C "$build" -j3 quorvane_client_tests >/dev/null

# The include paths and definitions of the client library's own compile, and
# the libraries of the client tests' link but the client library and the
# test framework.
compile_line=$(ninja -C "$build" -t commands quorvane_client | grep -m1 -- "core/API/Client/Client.cpp")
includes=$(for word in $compile_line; do
  case $word in -I*|-D*) printf '%s ' "$word" ;; esac
done)
isystem=$(printf '%s\n' "$compile_line" | grep -o -- '-isystem [^ ]*' | tr '\n' ' ' || true)
link_line=$(ninja -C "$build" -t commands quorvane_client_tests | tail -n 1)
libraries=$(for word in $link_line; do
  case $word in
    *libquorvane_client.a|*gtest*|*gmock*) ;;
    *.a|*.so|*.so.*) case $word in /*) printf '%s ' "$word" ;; *) printf '%s ' "$build/$word" ;; esac ;;
    -l*|-pthread) printf '%s ' "$word" ;;
  esac
done)

echo "building the fuzzer" >&2
rm -rf "$work/obj"
mkdir -p "$work/obj"
cd "$build"
# shellcheck disable=SC2086
printf '%s\n' "$repo/fuzz/ClientNotificationFuzzer.cpp" "$repo"/core/API/Client/*.cpp |
  FUZZ_CXX="$cxx" FUZZ_FLAGS="$flags $includes $isystem -I$repo/tests" FUZZ_OBJ="$work/obj" \
  xargs -P 3 -I{} sh -c \
    '$FUZZ_CXX $FUZZ_FLAGS -fsanitize=fuzzer-no-link,address -c {} -o "$FUZZ_OBJ/$(basename {} .cpp).o"'
# shellcheck disable=SC2086
$cxx -fsanitize=fuzzer,address "$work"/obj/*.o -Wl,--start-group $libraries -Wl,--end-group -lpthread \
  -o "$work/ClientNotificationFuzzer"
cd "$repo"

echo "writing the seeds" >&2
python3 - "$work/seeds" <<'SEEDS'
import os, struct, sys
out = sys.argv[1]
def record(kind, payload):
    return bytes([kind]) + struct.pack("<H", len(payload)) + payload
# Every case of the notification, empty and with a short body, to every
# addressee kind.
for case in range(64):
    body = b"".join(record(3, bytes([addressee, case])) + record(3, bytes([addressee, case]) + b"\x08\x01\x12\x01x")
                    for addressee in range(14))
    open(os.path.join(out, "case-%02d" % case), "wb").write(body)
# Every scripted answer: empty, one field, garbage.
for request in range(13):
    for name, payload in (("empty", b""), ("field", b"\x08\x02"), ("garbage", b"\xff\xff\xff")):
        open(os.path.join(out, "answer-%02d-%s" % (request, name)), "wb").write(record(2, bytes([request]) + payload))
open(os.path.join(out, "bytes"), "wb").write(record(0, b"\x08\x01\xff") + record(1, b"\x01\x10\x02"))
SEEDS

echo "fuzzing for $seconds s" >&2
# -close_fd_mask=2: the refusals' error lines stay out of the fuzzer's report.
"$work/ClientNotificationFuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=4096 \
  -close_fd_mask=2 "$work/corpus" "$work/seeds" "$kept"

sh "$repo/fuzz/merge-corpus.sh" "$work/ClientNotificationFuzzer" "$work" "$kept"
