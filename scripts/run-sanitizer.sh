#!/usr/bin/env bash
# Builds the suite with sanitizers in a build folder of its own and runs it.
#
# usage: scripts/run-sanitizer.sh address|thread [build folder]
#
#   address: AddressSanitizer and UndefinedBehaviorSanitizer, the whole
#            suite under ctest (build folder build-asan).
#   thread:  ThreadSanitizer, the test programs of the concurrent code
#            (build folder build-tsan): threads and listener lists, the
#            engine's threads, the loader and streaming, the database's
#            connections and view cache, the RPC layer and the server, the
#            import, the product's audio path, the panels' threads and the
#            panel link, the program's start and threads, the client library
#            and the program end to end (started under ThreadSanitizer too).
#            Other programs: TSAN_TESTS.
#
#   SANITIZER_JOBS  build jobs (2); SANITIZER_TEST_JOBS  tests at once (nproc)
#
# ZeroMQ and the other Debian libraries are not instrumented; the few
# reports from inside them that ThreadSanitizer cannot see through are
# suppressed by tests/sanitizers/tsan.supp (never our code).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?usage: run-sanitizer.sh address|thread [build folder]}
case $kind in
  address) build=${2:-$repo/build-asan} ;;
  thread) build=${2:-$repo/build-tsan} ;;
  *) echo "usage: run-sanitizer.sh address|thread [build folder]" >&2; exit 2 ;;
esac
jobs=${SANITIZER_JOBS:-2}
test_jobs=${SANITIZER_TEST_JOBS:-$(nproc)}

# -O1 with line tables: reports with file and line, and about a third less
# build time than -O2 -g.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE="$kind" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DQUORVANE_BUILD_BENCHMARKS=OFF >/dev/null

# Runs each test program given, one after the other (their tests in one
# process each); fails when any fails.
run_programs() {
  local failed=0 program
  for program in "$@"; do
    echo "== $program"
    local path
    path=$(find "$build" -name "$program" -type f -perm -u+x -print -quit)
    if [ -z "$path" ] || ! (cd "$build" && "$path" --gtest_brief=1); then
      echo "FAILED: $program"
      failed=1
    fi
  done
  return "$failed"
}

if [ "$kind" = address ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # ASAN_TESTS: only these test programs and the corpus replays, for a
  # quicker look; the whole suite under ctest otherwise.
  if [ -n "${ASAN_TESTS:-}" ]; then
    # shellcheck disable=SC2086
    cmake --build "$build" -j "$jobs" --target $ASAN_TESTS $(cd "$build" && ninja -t targets all | sed -n 's/^\(fuzz\/[A-Za-z]*CorpusReplay\):.*/\1/p')
    status=0
    (cd "$build" && ctest --output-on-failure -L fuzz-corpus) || status=1
    # shellcheck disable=SC2086
    run_programs $ASAN_TESTS || status=1
    exit "$status"
  fi
  cmake --build "$build" -j "$jobs"
  cd "$build" && ctest --output-on-failure -j "$test_jobs" --timeout 900
  exit
fi

programs=${TSAN_TESTS:-"quorvane_system_tests quorvane_context_tests quorvane_storage_tests quorvane_midi_tests
  quorvane_sample_tests quorvane_database_tests quorvane_sound_library_driver_tests quorvane_engine_tests
  quorvane_rpcz_tests quorvane_server_tests quorvane_tessal8_product_tests quorvane_microcontroller_tests
  quorvane_panel_tests quorvane_panel_hardware_tests quorvane_common_panel_tests quorvane_tessal8_panel_tests
  quorvane_platform_tests quorvane_client_tests quorvane_client_program_tests tovik_synth_program_tests"}
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $programs
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$repo/tests/sanitizers/tsan.supp}
# shellcheck disable=SC2086
run_programs $programs
