#!/bin/sh
# "Preview" of a member (its stored JPEG preview fetched to a temporary file and drawn in the
# preview box) in an archive of 10 members against one of 10,000: disk_commands_bench opens
# the archive as the program does, selects the middle member and runs the command RUNS
# times in one process; the median of those runs is printed for each archive, with the
# opening of the database and the member list beside it for scale. Target: large / small
# <= 1.2.
#
#   bench/member_preview_bench.sh   BUILD: the build folder (default build), RUNS (default
#                                   200), TMPDIR (where the databases go)
set -eu
RUNS=${RUNS:-200}
. "$(dirname "$0")/archive_bench_common.sh"
driver=${DISK_COMMANDS_BENCH:-$build/bench/disk_commands_bench}
need "$driver" "$fill" awk

work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-member-preview-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
"$fill" "$work/small.mdb" Bench 10 4096
"$fill" "$work/large.mdb" Bench 10000 4096

# The temporary preview files go into the working folder.
cd "$work"
measure() {
    out=$("$driver" preview "$1" Bench "$2" "$runs") || {
        echo "member_preview_bench: the preview failed" >&2
        exit 1
    }
    echo "$out" | awk -v k="$3" '$1 == k { print $2 }'
}
small=$(measure small.mdb member-00005.bin preview_ms)
small_open=$(measure small.mdb member-00005.bin open_ms)
large=$(measure large.mdb member-05000.bin preview_ms)
large_open=$(measure large.mdb member-05000.bin open_ms)
left=$(find "$work" -maxdepth 1 -type f ! -name '*.mdb*' | wc -l)
[ "$left" -eq 0 ] || { echo "member_preview_bench: temporary files were left behind" >&2; exit 1; }

r=$(ratio "$large" "$small")
printf '%-40s %10s   (open and list: %s ms)\n' "Preview, archive of 10 members" "$small ms" "$small_open"
printf '%-40s %10s   (open and list: %s ms)\n' "Preview, archive of 10,000 members" "$large ms" "$large_open"
printf '%-40s %10s   (target <= 1.2: %s)\n' "ratio 10,000 / 10" "$r" "$(verdict "$r" "<=" 1.2)"
echo "(median of $runs runs each, in one process)"
