#!/bin/sh
# Fuzzes the USB boot server's first stage and its second-stage file server
# against a module whose answers, counts and requests come from the input
# (libFuzzer with AddressSanitizer, clang), then merges what the run found
# into the kept corpus tests/data/UsbBootRequestCorpus, which the unit
# tests replay. Installs clang when it is missing (fuzz-common.sh).
#
# usage: fuzz/run-usb-boot-fuzzer.sh [seconds]      (default 60)
#
# Everything is built here from the sources, outside the CMake build; the
# work folder (FUZZ_WORK, default /tmp/usb-boot-request-fuzz) keeps the
# binary, the seeds and the run's own corpus between runs.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
work=${FUZZ_WORK:-/tmp/usb-boot-request-fuzz}
kept=$repo/tests/data/UsbBootRequestCorpus
cxx=${CXX_FUZZ:-clang++}
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer"
includes="-I$repo/core -I$repo"

mkdir -p "$work/seeds" "$work/corpus" "$kept"
cd "$repo"
. "$repo/fuzz/fuzz-common.sh"
# Coverage guides the fuzzer through the server and the request's reading;
# the services below them are built with the sanitizer alone.
guided="
  fuzz/UsbBootRequestFuzzer.cpp
  Products/Common/Applications/Source/UsbBoot/UsbBootServer.cpp
  Products/Common/Applications/Source/UsbBoot/SecondStageRequest.cpp"
services="
  Products/Common/Applications/Source/UsbBoot/BootFiles.cpp
  Products/Common/Applications/Source/UsbBoot/BootFileCopy.cpp
  Products/Common/Applications/Source/UsbBoot/UsbBootAbort.cpp
  Products/Common/Applications/Source/UsbBoot/UsbBootConsole.cpp
  core/System/AtomicFileWriter.cpp"

echo "building the fuzzer" >&2
ensure_fuzz_compiler "$cxx"
rm -rf "$work/obj"
mkdir -p "$work/obj"
export FUZZ_CXX="$cxx" FUZZ_FLAGS="$flags" FUZZ_INCLUDES="$includes"
# shellcheck disable=SC2086
fuzz_compile "$work/obj" -fsanitize=fuzzer-no-link,address $guided
# shellcheck disable=SC2086
fuzz_compile "$work/obj" -fsanitize=address $services
$cxx -fsanitize=fuzzer,address "$work"/obj/*.o -lpthread -o "$work/UsbBootRequestFuzzer"

echo "writing the seeds" >&2
# Each seed: the device's kind, then answers that accept the boot code
# (announcements, bulk pieces taking all, the four-byte result), then
# second-stage requests (a size request, a read, Done) in the reads' form:
# mode, claimed count (two bytes), the bytes.
python3 - "$work/seeds" <<'SEEDS'
import os, struct, sys
out = sys.argv[1]
def read(payload, claimed=None):
    claimed = len(payload) if claimed is None else claimed
    return bytes([200]) + struct.pack("<H", claimed) + payload
def request(command, name):
    return read(struct.pack("<i", command) + name.ljust(256, b"\0")[:256])
def write(pieces):
    return bytes([200]) + bytes([200, 128]) * pieces
def seed(kind, code_pieces, names, file_pieces):
    s = bytes([kind])
    s += write(1) + write(code_pieces) + read(b"\0\0\0\0")
    for command, name in names:
        s += request(command, name)
        s += write(file_pieces if command == 1 else 0)
    s += request(2, b"")
    return s
seeds = {
    "board": seed(0, 4, [(0, b"start.elf"), (1, b"start.elf")], 27),
    "bcm2711": seed(1, 7, [(0, b"start4.elf"), (1, b"start4.elf")], 18),
    "unknown-names": seed(0, 4, [(0, b"fixup.dat"), (1, b"fixup.dat"), (0, b"../start.elf")], 0),
    "unterminated": seed(0, 4, [(0, b"s" * 256), (3, b"x" * 256)], 0),
    "short-reads": bytes([0]) + write(1) + write(4) + read(b"\0\0", 4) + read(b"\0\0\0", 300) + read(b"", 2),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
SEEDS

echo "fuzzing for $seconds s" >&2
"$work/UsbBootRequestFuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
  -close_fd_mask=2 "$work/corpus" "$work/seeds" "$kept"

echo "merging into $kept" >&2
# At most $FUZZ_KEEP inputs are kept, so the kept corpus stays small.
fuzz_merge_and_keep "$work/UsbBootRequestFuzzer" "$kept" "$work" "${FUZZ_KEEP:-60}" "$work/seeds" "$work/corpus"
