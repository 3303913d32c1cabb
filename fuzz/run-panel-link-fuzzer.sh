#!/bin/sh
# Fuzzes what the panel reads from its controllers (libFuzzer with
# AddressSanitizer, clang): arbitrary bytes as the panel link receives them,
# through the link's stream parsers, the input-event decoder, the input index
# and a small panel's entries (fuzz/PanelLinkExercise.h). Then merges what the
# run found into the kept corpus tests/data/PanelLinkCorpus, which the unit
# tests replay. Installs clang when it is missing (fuzz-common.sh).
#
# usage: fuzz/run-panel-link-fuzzer.sh [seconds]      (default 60)
#
# The panel sits on most of the program's layers, so the fuzzer is built by
# CMake in a build folder of its own (FUZZ_WORK, default
# /tmp/panel-link-fuzz, kept between runs: a first build takes a while, later
# ones only what changed), with clang and AddressSanitizer throughout.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/fuzz/fuzz-common.sh"
seconds=${1:-60}
work=${FUZZ_WORK:-/tmp/panel-link-fuzz}
cxx=${CXX_FUZZ:-clang++}
cc=${CC_FUZZ:-clang}
kept=$repo/tests/data/PanelLinkCorpus

ensure_fuzz_compiler "$cxx"
mkdir -p "$work/corpus" "$work/seeds" "$kept"

echo "building the panel-link fuzzer" >&2
cmake -S "$repo" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" \
  -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCHMARKS=OFF -DQUORVANE_FUZZ_TARGETS=ON >/dev/null
ninja -C "$work/build" -j "${FUZZ_JOBS:-3}" panel_link_fuzzer >&2

echo "writing the seeds" >&2
python3 - "$work/seeds" <<'SEEDS'
import os, sys
out = sys.argv[1]
def msg(t, payload): return bytes([t, len(payload)] + payload)
def v14(v): return [(v >> 7) & 0x7F, v & 0x7F]
def run(mcu, body):
    b = b''
    while body:
        chunk, body = body[:127], body[127:]
        b += bytes([(len(chunk) << 1) | mcu]) + chunk
    return b
seeds = {
    'switches': run(0, msg(0x92, v14(10) + [1]) + msg(0x92, v14(10) + [0]) + msg(0x92, v14(8) + [1]) +
                msg(0x92, v14(8) + [0]) + msg(0x92, v14(8) + [1]) + msg(0x92, v14(8) + [0])),
    'enter-click': run(0, msg(0x92, v14(9) + [1]) + msg(0x92, v14(9) + [0])),
    'encoder': run(0, msg(0x93, v14(1) + [64 + 3, 50]) + msg(0x93, v14(1) + [0, 127])),
    'knob': run(1, msg(0x94, v14(20) + v14(0)) + msg(0x94, v14(20) + v14(16383)) + msg(0x94, v14(20) + v14(8000))),
    'two-axis': run(1, msg(0x95, v14(3) + [5] + v14(0) + v14(16383) + v14(100) + v14(200))),
    'unknown': run(0, msg(0x92, v14(500) + [1]) + msg(0x94, v14(16383) + v14(3))) +
               run(1, msg(0x94, v14(16383) + v14(9))),
    'broken': run(0, bytes([0x92, 3, 0, 0x93, 1, 0x94, 0x7F, 0x91, 4, 1, 2, 3, 4, 0x85, 0]) + msg(0x95, [1, 2])),
    'split': run(0, msg(0x92, v14(10) + [1])[:2]) + run(1, msg(0x94, v14(20) + v14(1))) +
             run(0, msg(0x92, v14(10) + [1])[2:]),
}
for name, data in seeds.items():
    open(os.path.join(out, name), 'wb').write(data)
SEEDS

echo "fuzzing for $seconds s" >&2
fuzzer=$work/build/panel_link_fuzzer
# -close_fd_mask=2: the refusals' error lines stay out of the fuzzer's report.
"$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096 -close_fd_mask=2 \
  "$work/corpus" "$work/seeds" "$kept"

echo "merging into $kept" >&2
fuzz_merge_and_keep "$fuzzer" "$kept" "$work" "${FUZZ_KEEP:-60}" "$work/seeds" "$work/corpus"
