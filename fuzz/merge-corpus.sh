#!/bin/sh
# Merges what a fuzzing run found into a kept corpus, which a unit test
# replays: the shared last step of fuzz/run-fuzzer.sh and
# fuzz/run-client-fuzzer.sh.
#
# usage: fuzz/merge-corpus.sh <fuzzer binary> <work folder> <kept corpus>
#
# The work folder holds the run's seeds/ and corpus/; merged/, merge.ctl and
# picked/ are made there. FUZZ_KEEP (default 90) bounds the kept inputs.
set -eu

fuzzer=$1
work=$2
kept=$3

echo "merging into $kept" >&2
# Edges only (no hit counts). The merge's control file lists each input's
# features; at most $keep inputs are kept, picked greedily by the features
# each adds (the smaller input on a tie), so the kept corpus stays small.
keep=${FUZZ_KEEP:-90}
rm -rf "$work/merged" "$work/merge.ctl"
mkdir -p "$work/merged"
"$fuzzer" -merge=1 -use_counters=0 -close_fd_mask=2 -merge_control_file="$work/merge.ctl" \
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
