#!/bin/sh
# "Move" of the file pane against mv: 1 GB in 200 files of 5 MiB (random bytes), moved from
# one folder into another
#   within one file system (TMPDIR, default /tmp): both rename every file
#   across file systems, from TMPDIR to CROSS_DIR (default /dev/shm) and back: both copy and
#   then delete; skipped when CROSS_DIR is on the same file system
# Lines per case:
#   command        the move from formMove's OK to its end (disk_commands_bench, which builds
#                  the archive manager's parts as the program does and presses the buttons)
#   whole process  the same run timed from outside, the program's own start-up included
#   mv             mv SOURCE/* TARGET/, whole process
# Each is the median of RUNS runs, the files moved back untimed in between. Targets: command
# / mv <= 1.2 within one file system, <= 1.3 across.
#
#   bench/move_bench.sh          BUILD: the build folder (default build), RUNS (default 3),
#                                TMPDIR, CROSS_DIR
set -eu
RUNS=${RUNS:-3}
. "$(dirname "$0")/archive_bench_common.sh"
driver=${DISK_COMMANDS_BENCH:-$build/bench/disk_commands_bench}
need "$driver" mv awk

files=200
size=5242880
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-move-bench.XXXXXX")
cross_root=${CROSS_DIR:-/dev/shm}
cross=""
cleanup() { rm -rf "$work" ${cross:+"$cross"}; }
trap cleanup EXIT INT TERM
mkdir "$work/a" "$work/b"

echo "move_bench: writing $files files of $size bytes into $work/a"
i=1
while [ "$i" -le "$files" ]; do
    head -c "$size" /dev/urandom >"$(printf '%s/a/photo-%03d.jpg' "$work" "$i")"
    i=$((i + 1))
done

# Moves everything of $2 back into $1 (untimed).
back() { if [ -n "$(ls -A "$2")" ]; then mv "$2"/* "$1"/; fi; }

# case NAME FROM TO: prints the three lines and the verdict against LIMIT ($4).
run_case() {
    name=$1 from=$2 to=$3 limit=$4
    back "$from" "$to"
    ours=""
    whole=""
    mvs=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        sync
        start=$(now_ns)
        out=$("$driver" move "$from" "$to") || { echo "move_bench: the move failed" >&2; exit 1; }
        end=$(now_ns)
        moved=$(ls "$to" | wc -l)
        [ "$moved" -eq "$files" ] || { echo "move_bench: $moved of $files moved" >&2; exit 1; }
        ours="$ours $(echo "$out" | awk '$1 == "command_ms" { print $2 }')"
        whole="$whole $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", (e - s) / 1e6 }')"
        back "$from" "$to"
        sync
        start=$(now_ns)
        mv "$from"/* "$to"/
        end=$(now_ns)
        mvs="$mvs $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", (e - s) / 1e6 }')"
        back "$from" "$to"
        i=$((i + 1))
    done
    median() { echo $1 | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END {
        printf "%.2f\n", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
    c=$(median "$ours")
    w=$(median "$whole")
    m=$(median "$mvs")
    r=$(ratio "$c" "$m")
    echo "$name"
    printf '  %-32s %10s\n' "command (OK to end)" "$c ms"
    printf '  %-32s %10s\n' "whole process" "$w ms"
    printf '  %-32s %10s\n' "mv" "$m ms"
    printf '  %-32s %10s   (target <= %s: %s)\n' "ratio command / mv" "$r" "$limit" \
        "$(verdict "$r" "<=" "$limit")"
}

run_case "within one file system ($work)" "$work/a" "$work/b" 1.2

dev_of() { stat -c %d "$1"; }
if [ -d "$cross_root" ] && [ -w "$cross_root" ]; then
    cross=$(mktemp -d "$cross_root/vimo-move-bench.XXXXXX")
    if [ "$(dev_of "$cross")" != "$(dev_of "$work")" ]; then
        run_case "across file systems, $work to $cross" "$work/a" "$cross" 1.3
        back "$cross" "$work/a"
        run_case "across file systems, $cross to $work" "$cross" "$work/a" 1.3
    else
        echo "across file systems: skipped, $cross_root is on the same file system"
    fi
else
    echo "across file systems: skipped, no writable $cross_root"
fi
echo "(median of $runs runs each, 1 GB in $files files)"
