#!/bin/sh
# Fuzzes what the emulated panel reads from outside (libFuzzer with
# AddressSanitizer, clang): the screen commands of the emulated display's
# controller, the lines of the panel script as its control socket reads
# them, and names from outside through the UTF-8 decoder, the text editor's
# split and the screen's glyph mapping. Then merges what each run found into
# its kept corpus, tests/data/ScreenCommandCorpus, tests/data/PanelScriptCorpus
# and tests/data/TextGlyphCorpus, which the unit tests replay. Installs clang when it is missing (fuzz-common.sh).
#
# usage: fuzz/run-panel-fuzzers.sh [seconds per fuzzer]      (default 60)
#
# Everything is built here from the sources, outside the CMake build; the
# work folder (FUZZ_WORK, default /tmp/panel-fuzz) keeps the binaries, the
# seeds and the runs' own corpora between runs.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/fuzz/fuzz-common.sh"
seconds=${1:-60}
work=${FUZZ_WORK:-/tmp/panel-fuzz}
cxx=${CXX_FUZZ:-clang++}
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer"
includes="-I$repo/core -I$repo"
mcu=platform/Microcontroller

cd "$repo"
ensure_fuzz_compiler "$cxx"
export FUZZ_CXX="$cxx" FUZZ_FLAGS="$flags" FUZZ_INCLUDES="$includes"

echo "building the screen-command fuzzer" >&2
# Coverage guides the fuzzer only through the display's controller; the
# services below it are built with the sanitizer alone.
guided="
  fuzz/ScreenCommandFuzzer.cpp
  $mcu/ScreenCommandDecoder.cpp $mcu/EmulatedDisplay.cpp $mcu/ScreenFont.cpp $mcu/ScreenFont0Glyphs.cpp
  $mcu/ScreenFont1Glyphs.cpp $mcu/ScreenFont4Glyphs.cpp $mcu/ScreenFont5Glyphs.cpp $mcu/ScreenFont6Glyphs.cpp $mcu/ScreenBitmaps.cpp
  $mcu/ScreenWaveformPictures.cpp $mcu/ScreenShapePictures.cpp $mcu/McuProtocol.cpp $mcu/EmulatedPanelMcu.cpp"
services="
  $mcu/EmulatedMcu.cpp $mcu/EmulatedStm32BootLoader.cpp $mcu/Stm32BootLoaderClient.cpp $mcu/ByteStream.cpp $mcu/ScreenPng.cpp"
rm -rf "$work/screen/obj"
mkdir -p "$work/screen/obj" "$work/screen/seeds" "$work/screen/corpus"
# shellcheck disable=SC2086
fuzz_compile "$work/screen/obj" -fsanitize=fuzzer-no-link,address $guided
# shellcheck disable=SC2086
fuzz_compile "$work/screen/obj" -fsanitize=address $services
$cxx -fsanitize=fuzzer,address "$work"/screen/obj/*.o -lpng -lpthread -o "$work/ScreenCommandFuzzer"

echo "writing its seeds" >&2
# shellcheck disable=SC2086
$cxx $flags $includes fuzz/ScreenCommandSeeds.cpp $mcu/ScreenCommands.cpp $mcu/ScreenGlyphs.cpp core/System/Utf8.cpp $mcu/PanelCommands.cpp \
  $mcu/McuProtocol.cpp -o "$work/ScreenCommandSeeds"
"$work/ScreenCommandSeeds" "$work/screen/seeds"

echo "building the panel-script fuzzer" >&2
rm -rf "$work/script/obj"
mkdir -p "$work/script/obj" "$work/script/seeds" "$work/script/corpus"
fuzz_compile "$work/script/obj" -fsanitize=fuzzer-no-link,address fuzz/PanelScriptFuzzer.cpp $mcu/PanelScript.cpp
$cxx -fsanitize=fuzzer,address "$work"/script/obj/*.o -lpthread -o "$work/PanelScriptFuzzer"
cat > "$work/script/seeds/every-step" <<'SCRIPT'
# every step
press Shift
release "Filter Cutoff"
double-press 1:switch:200
turn Value -100 12
set 1:analog:20 0.5
move Joystick 0.25 1 1
key-press 60 100
key-release 60
damper 0.5
aftertouch 90
led 4
expect-led "Filter Type" 127 0 63 fade 25 trim 90
expect-led Shift off
expect-led Shift blink 250 750 127 0
save first-page
expect-screen first-page
advance-clock 50
sync
SCRIPT
printf 'press "unclosed\nturn 0:knob:1 x\nsave ../up\nexpect-led 4 blink 1\n' > "$work/script/seeds/refused"

echo "building the text-glyph fuzzer" >&2
rm -rf "$work/text/obj"
mkdir -p "$work/text/obj" "$work/text/seeds" "$work/text/corpus"
fuzz_compile "$work/text/obj" -fsanitize=fuzzer-no-link,address fuzz/TextGlyphFuzzer.cpp core/System/Utf8.cpp \
  $mcu/ScreenGlyphs.cpp
$cxx -fsanitize=fuzzer,address "$work"/text/obj/*.o -o "$work/TextGlyphFuzzer"
printf 'Warm Pad 2\303\2273' > "$work/text/seeds/multiplication"
printf '40\302\260C\302\240max Caf\303\251 \360\237\216\271' > "$work/text/seeds/beyond-ascii"
printf '\200\300\257\355\240\200\364\220\200\200\303A\342\202' > "$work/text/seeds/broken"

run() {
  name=$1
  kept=$repo/tests/data/$2
  mkdir -p "$kept"
  echo "fuzzing $name for $seconds s" >&2
  "$work/$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096 -close_fd_mask=2 \
    "$work/$3/corpus" "$work/$3/seeds" "$kept"
  echo "merging into $kept" >&2
  fuzz_merge_and_keep "$work/$name" "$kept" "$work/$3" "${FUZZ_KEEP:-60}" "$work/$3/seeds" "$work/$3/corpus"
}
run ScreenCommandFuzzer ScreenCommandCorpus screen
run PanelScriptFuzzer PanelScriptCorpus script
run TextGlyphFuzzer TextGlyphCorpus text
