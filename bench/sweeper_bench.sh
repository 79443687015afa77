#!/bin/sh
# Removal speed of the uninstaller against a plain rm, whole process each:
#   ours   sweeper FOLDER (one process; FOLDER's install.log names COUNT files by C:\ paths,
#          drive C mapped into the bench folder; boxes answered Yes, offscreen)
#   rm     xargs rm -f over the same files
# The files (and the log, which a clean run deletes) are made again before every run.
# Target: ours / rm at most 2.
#
#   bench/sweeper_bench.sh       BUILD: the build folder (default build), RUNS (default 7),
#                                COUNT (default 100000), TMPDIR (where the files go)
set -eu
. "$(dirname "$0")/archive_bench_common.sh"
sweeper=${SWEEPER:-$build/uninstall/sweeper}
need "$sweeper" xargs seq awk

count=${COUNT:-100000}
work=$(mktemp -d "${TMPDIR:-/tmp}/sweeper-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/c/files" "$work/app" "$work/tmp" "$work/registry" "$work/windir" \
    "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
seq -f "$work/c/files/f%07g" 1 "$count" >"$work/list"
seq -f 'FILE "C:\\files\\f%07g"' 1 "$count" >"$work/install.log"

# Everything the uninstaller may touch lies in the bench folder.
export SWEEPER_DRIVE_C="$work/c" SWEEPER_REGISTRY="$work/registry" SWEEPER_WINDIR="$work/windir"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
export SWEEPER_BOX_ANSWER=yes QT_QPA_PLATFORM=offscreen
unset SWEEPER_BOX_LOG

make_files() {
    xargs touch <"$work/list"
    cp "$work/install.log" "$work/app/install.log"
}
rm_listed() { xargs rm -f -- <"$work/list"; }
check_gone() {
    if [ -n "$(ls -A "$work/c/files")" ]; then
        echo "sweeper_bench: $1 left files behind" >&2
        exit 1
    fi
}

echo "sweeper_bench: $count files in $work"
ours=$(median_ms_after make_files "$sweeper" "$work/app")
check_gone sweeper
[ ! -e "$work/app/install.log" ] || { echo "sweeper_bench: the log was kept" >&2; exit 1; }
plain=$(median_ms_after make_files rm_listed)
check_gone "xargs rm"
r=$(ratio "$ours" "$plain")
printf '%-34s %10s\n' "sweeper FOLDER ($count files)" "$ours ms"
printf '%-34s %10s\n' "xargs rm -f" "$plain ms"
printf '%-34s %10s   (target <= 2: %s)\n' "ratio sweeper / rm" "$r" "$(verdict "$r" "<=" 2)"
echo "(median of $runs warm runs each)"
