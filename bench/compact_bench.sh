#!/bin/sh
# "Compact Database" of a database of about 1 GB against the sqlite3 tool compacting the same
# file into a new one, whole process each:
#   command  the command in the running program, from the question's Yes to the reopened
#            database (disk_commands_bench compact; the median of RUNS runs)
#   vimo     vimo --db DB compact --yes, whole process (a compacted copy beside DB, flushed
#            to the disk, then renamed over DB)
#   sqlite3  sqlite3 DB "VACUUM INTO 'OUT'" (OUT removed before each run, untimed)
# Targets: command / sqlite3 at most 1.1; peak resident memory of vimo under 64 MB.
# The program hands the old file's last reference to a thread of its own, so the file system
# frees its blocks while the program goes on; a whole vimo process still waits for that at
# its exit, which is why its own line is printed apart.
# A third line shows what the sqlite3 tool takes for the same in-place job: VACUUM INTO a new
# file, then mv over DB. Unlike the plain VACUUM INTO it pays, as vimo does, for the file
# system freeing the old database's blocks when the new file takes its name.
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
out=$work/vacuum-into.mdb

echo "compact_bench: $count members of $member_mb MB in $work"
"$fill" "$db" Bench "$count" $((member_mb * 1048576))
size_mb=$(( $(stat -c %s "$db") / 1048576 ))

remove_out() { rm -f "$out"; }
cd "$work"
command_times=""
i=0
while [ "$i" -lt "$runs" ]; do
    t=$("$driver" compact "$db" | awk '$1 == "command_ms" { print $2 }')
    [ -n "$t" ] || { echo "compact_bench: the command failed" >&2; exit 1; }
    command_times="$command_times $t"
    i=$((i + 1))
done
command=$(echo $command_times | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END {
    printf "%.2f\n", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
ours=$(median_ms "$vimo" --db "$db" compact --yes)
theirs=$(median_ms_after remove_out sqlite3 "$db" "VACUUM INTO '$out'")
remove_out
in_place=$(median_ms sh -c 'sqlite3 "$1" "VACUUM INTO '"'"'$2'"'"'" && mv "$2" "$1"' sh "$db" "$out")

# Nothing may be left beside the database, and it must still hold every member.
left=$(find "$work" -maxdepth 1 -type f ! -name bench.mdb ! -name vacuum-into.mdb | wc -l)
[ "$left" -eq 0 ] || { echo "compact_bench: temporary files were left behind" >&2; exit 1; }
members=$(sqlite3 "$db" "SELECT count(*) FROM Graphics")
[ "$members" -eq "$count" ] || { echo "compact_bench: $members of $count members left" >&2; exit 1; }

peak_kb=$(/usr/bin/time -f %M "$vimo" --db "$db" compact --yes 2>&1 >/dev/null | tail -n 1)
peak_mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f\n", k / 1024 }')

r=$(ratio "$command" "$theirs")
printf '%-38s %10s\n' "Compact Database, command ($size_mb MB)" "$command ms"
printf '%-38s %10s\n' "vimo compact, whole process" "$ours ms"
printf '%-38s %10s\n' "sqlite3 VACUUM INTO ($size_mb MB)" "$theirs ms"
printf '%-38s %10s   (target <= 1.1: %s)\n' "ratio command / sqlite3" "$r" "$(verdict "$r" "<=" 1.1)"
printf '%-38s %10s\n' "ratio vimo process / sqlite3" "$(ratio "$ours" "$theirs")"
printf '%-38s %10s\n' "sqlite3 VACUUM INTO + mv over DB" "$in_place ms"
printf '%-38s %10s\n' "ratio vimo / (VACUUM INTO + mv)" "$(ratio "$ours" "$in_place")"
printf '%-38s %10s   (target < 64 MB: %s)\n' "peak memory of vimo compact" "$peak_mb MB" \
    "$(verdict "$peak_mb" "<" 64)"
echo "(median of $runs warm runs each)"
