#!/bin/sh
# "Export List" and "Search" of an archive of 10,000 members against the sqlite3 tool
# printing the same names and sizes with one SELECT (whole process):
#   command        the command itself, from the menu item (or the dialog's OK) to its
#                  message, in the running program (disk_commands_bench, the median of
#                  RUNS runs in one process)
#   vimo           vimo --db DB export ARCHIVE / search ARCHIVE TEXT, whole process: the
#                  program's start-up, opening the database and the archive included
#   sqlite3        sqlite3 DB "SELECT Name, FileSize FROM Graphics WHERE ArchiveNumber=1
#                  ORDER BY Name", whole process
# Targets: command / sqlite3 < 1.2 for each.
#
#   bench/export_search_bench.sh   BUILD: the build folder (default build), RUNS (default 7),
#                                  COUNT (default 10000), TMPDIR (where the files go)
set -eu
. "$(dirname "$0")/archive_bench_common.sh"
driver=${DISK_COMMANDS_BENCH:-$build/bench/disk_commands_bench}
need "$driver" "$vimo" "$fill" sqlite3 awk

count=${COUNT:-10000}
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-export-search-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
"$fill" "$work/bench.mdb" Bench "$count" 1024
cd "$work"

# The list is written into the working folder.
export_cmd=$("$driver" export bench.mdb Bench 20 | awk '$1 == "export_ms" { print $2 }')
search_cmd=$("$driver" search bench.mdb Bench member-0999 20 | awk '$1 == "search_ms" { print $2 }')
export_vimo=$(median_ms "$vimo" --db bench.mdb export Bench)
search_vimo=$(median_ms "$vimo" --db bench.mdb search Bench member-0999)
select_ms=$(median_ms sqlite3 bench.mdb \
    "SELECT Name, FileSize FROM Graphics WHERE ArchiveNumber=1 ORDER BY Name")
lines=$(wc -l <Bench.list)
[ "$lines" -eq $((count + 6)) ] || { echo "export_search_bench: $lines lines in the list" >&2; exit 1; }

line() { printf '%-40s %10s\n' "$1" "$2 ms"; }
verdict_line() {
    r=$(ratio "$2" "$select_ms")
    printf '%-40s %10s   (target < 1.2: %s)\n' "$1" "$r" "$(verdict "$r" "<" 1.2)"
}
echo "archive of $count members"
line "sqlite3 SELECT (whole process)" "$select_ms"
line "Export List, command" "$export_cmd"
line "vimo export (whole process)" "$export_vimo"
verdict_line "ratio Export List command / sqlite3" "$export_cmd"
line "Search, command" "$search_cmd"
line "vimo search (whole process)" "$search_vimo"
verdict_line "ratio Search command / sqlite3" "$search_cmd"
echo "(median of 20 runs in one process for the commands, of $runs runs for the processes)"
