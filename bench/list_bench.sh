#!/bin/sh
# Listing speed against member size: `vimo --db DB list ARCHIVE` (whole process) on two
# databases of one archive of 2,000 members each, 1 KB members against 1 MB members (2 GB).
# Listing reads no stored bytes, so both should take about the same time (target: the 1 MB
# case within 1.2 times the 1 KB case).
#
#   bench/list_bench.sh          BUILD: the build folder (default build), RUNS (default 7),
#                                COUNT (default 2000), TMPDIR (where the databases go)
set -eu
. "$(dirname "$0")/archive_bench_common.sh"
need "$vimo" "$fill" awk

count=${COUNT:-2000}
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-list-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "list_bench: filling $count members of 1 KB and of 1 MB in $work"
"$fill" "$work/small.mdb" Bench "$count" 1024
"$fill" "$work/large.mdb" Bench "$count" 1048576

small=$(median_ms "$vimo" --db "$work/small.mdb" list Bench)
large=$(median_ms "$vimo" --db "$work/large.mdb" list Bench)
r=$(ratio "$large" "$small")
lines=$("$vimo" --db "$work/large.mdb" list Bench | wc -l)

printf '%-28s %10s\n' "vimo list, $count x 1 KB" "$small ms"
printf '%-28s %10s\n' "vimo list, $count x 1 MB" "$large ms"
printf '%-28s %10s   (target <= 1.2: %s)\n' "ratio 1 MB / 1 KB" "$r" "$(verdict "$r" "<=" 1.2)"
echo "(median of $runs warm runs; $lines lines listed)"
