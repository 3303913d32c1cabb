# Shared by the fuzz scripts (sourced, POSIX sh).
#
#   ensure_fuzz_compiler CXX      makes sure CXX builds libFuzzer targets with
#                                 AddressSanitizer; when the compiler is clang++
#                                 and it cannot, installs clang and its
#                                 sanitizer runtimes from Debian packages
#   fuzz_compile DIR FLAGS SRC... compiles the sources into DIR, three at a time,
#                                 with $FUZZ_CXX $FUZZ_FLAGS $FUZZ_INCLUDES and FLAGS
#   fuzz_merge_and_keep FUZZER KEPT WORK KEEP DIR...
#                                 merges the corpora DIR... into the kept corpus
#                                 KEPT: at most KEEP inputs, picked greedily by the
#                                 edges each adds (the smaller input on a tie)

fuzz_compiler_works() {
  _probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$_probe/probe.cpp"
  if "$1" -fsanitize=fuzzer,address "$_probe/probe.cpp" -o "$_probe/probe" >/dev/null 2>&1; then
    rm -rf "$_probe"
    return 0
  fi
  rm -rf "$_probe"
  return 1
}

ensure_fuzz_compiler() {
  if command -v "$1" >/dev/null 2>&1 && fuzz_compiler_works "$1"; then
    return 0
  fi
  case "$1" in
    clang++|*/clang++) ;;
    *) echo "$1 cannot build libFuzzer targets" >&2; exit 1 ;;
  esac
  echo "installing clang and its sanitizer runtimes for the fuzzers" >&2
  _sudo=""
  if [ "$(id -u)" -ne 0 ]; then _sudo=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  if ! $_sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null; then
    $_sudo apt-get update -qq
    $_sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
  fi
  if ! fuzz_compiler_works "$1"; then
    echo "$1 still cannot build libFuzzer targets" >&2
    exit 1
  fi
}

fuzz_compile() {
  FUZZ_OBJ=$1
  FUZZ_SANITIZE=$2
  export FUZZ_OBJ FUZZ_SANITIZE
  shift 2
  printf '%s\n' "$@" | xargs -P 3 -I{} sh -c \
    '$FUZZ_CXX $FUZZ_FLAGS $FUZZ_SANITIZE $FUZZ_INCLUDES -c {} -o "$FUZZ_OBJ/$(echo {} | tr / _).o"'
}

fuzz_merge_and_keep() {
  # The caller's variables are the script's own: these names are this
  # function's.
  _merge_fuzzer=$1
  _merge_kept=$2
  _merge_work=$3
  _merge_keep=$4
  shift 4
  rm -rf "$_merge_work/merged" "$_merge_work/merge.ctl"
  mkdir -p "$_merge_work/merged" "$_merge_kept"
  # Edges only (no hit counts). The merge's control file lists each input's
  # features.
  "$_merge_fuzzer" -merge=1 -use_counters=0 -close_fd_mask=2 -merge_control_file="$_merge_work/merge.ctl" \
    "$_merge_work/merged" "$_merge_kept" "$@"
  python3 - "$_merge_work/merge.ctl" "$_merge_keep" "$_merge_work/picked" <<'PICK'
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
  rm -f "$_merge_kept"/*
  cp "$_merge_work/picked"/* "$_merge_kept"/
  echo "kept corpus $_merge_kept: $(ls "$_merge_kept" | wc -l) files, $(du -sh "$_merge_kept" | cut -f1)" >&2
}
