#!/bin/sh
# "Compact Database" of a database of about 1 GB against the sqlite3 tool compacting the same
# file in place, and the busy timeout every connection of ours waits on a locked file:
#   command  the command in the running program, from the question's Yes to the end of the
#            compaction (disk_commands_bench compact; the median of RUNS runs)
#   vimo     vimo --db DB compact --yes, whole process
#   sqlite3  sqlite3 DB VACUUM, whole process
# Targets: command / sqlite3 at most 1.1; peak resident memory of vimo under 64 MB; the busy
# timeout longer than the slowest compaction measured, so that other programs wait for a
# compaction of this size instead of failing.
#
#   bench/compact_bench.sh     BUILD: the build folder (default build), RUNS (default 5),
#                              MB (default 1024), MEMBER_MB (default 3), TMPDIR (where the
#                              files go)
set -eu
. "$(dirname "$0")/archive_bench_common.sh"
runs=${RUNS:-5}
driver=${DISK_COMMANDS_BENCH:-$build/bench/disk_commands_bench}
need "$vimo" "$fill" "$driver" sqlite3 awk /usr/bin/time

mb=${MB:-1024}
member_mb=${MEMBER_MB:-3}
count=$(( (mb + member_mb - 1) / member_mb ))
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-compact-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
db=$work/bench.mdb

echo "compact_bench: $count members of $member_mb MB in $work"
"$fill" "$db" Bench "$count" $((member_mb * 1048576))
size_mb=$(( $(stat -c %s "$db") / 1048576 ))

cd "$work"
command_times=""
timeout_ms=""
i=0
while [ "$i" -lt "$runs" ]; do
    report=$("$driver" compact "$db")
    t=$(echo "$report" | awk '$1 == "command_ms" { print $2 }')
    timeout_ms=$(echo "$report" | awk '$1 == "busy_timeout_ms" { print $2 }')
    [ -n "$t" ] || { echo "compact_bench: the command failed" >&2; exit 1; }
    command_times="$command_times $t"
    i=$((i + 1))
done
command=$(echo $command_times | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END {
    printf "%.2f\n", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
slowest=$(echo $command_times | tr ' ' '\n' | sort -n | tail -n 1)
ours=$(median_ms "$vimo" --db "$db" compact --yes)
theirs=$(median_ms sqlite3 "$db" VACUUM)

# Nothing may be left beside the database, and it must still hold every member.
left=$(find "$work" -maxdepth 1 -type f ! -name bench.mdb | wc -l)
[ "$left" -eq 0 ] || { echo "compact_bench: files were left beside the database" >&2; exit 1; }
members=$(sqlite3 "$db" "SELECT count(*) FROM Graphics")
[ "$members" -eq "$count" ] || { echo "compact_bench: $members of $count members left" >&2; exit 1; }

peak_kb=$(/usr/bin/time -f %M "$vimo" --db "$db" compact --yes 2>&1 >/dev/null | tail -n 1)
peak_mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f\n", k / 1024 }')

r=$(ratio "$command" "$theirs")
printf '%-38s %10s\n' "Compact Database, command ($size_mb MB)" "$command ms"
printf '%-38s %10s\n' "slowest of the $runs commands" "$slowest ms"
printf '%-38s %10s\n' "vimo compact, whole process" "$ours ms"
printf '%-38s %10s\n' "sqlite3 VACUUM ($size_mb MB)" "$theirs ms"
printf '%-38s %10s   (target <= 1.1: %s)\n' "ratio command / sqlite3" "$r" "$(verdict "$r" "<=" 1.1)"
printf '%-38s %10s\n' "ratio vimo process / sqlite3" "$(ratio "$ours" "$theirs")"
printf '%-38s %10s   (target > slowest: %s)\n' "busy timeout of every connection" \
    "$timeout_ms ms" "$(verdict "$slowest" "<" "$timeout_ms")"
printf '%-38s %10s   (target < 64 MB: %s)\n' "peak memory of vimo compact" "$peak_mb MB" \
    "$(verdict "$peak_mb" "<" 64)"
echo "(median of $runs warm runs each)"
