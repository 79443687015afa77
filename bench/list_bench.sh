#!/bin/sh
# Listing speed against member size: `vimo --db DB list ARCHIVE` (whole process) on
# databases of one archive of 2,000 members each, 1 KB members against 256 KB and 1 MB
# members. Listing reads the member index alone, never a table row, so every size should
# take the same time (target: within 1.05 times the 1 KB case).
#
#   bench/list_bench.sh          BUILD: the build folder (default build), RUNS (default 7),
#                                COUNT (default 2000), TMPDIR (where the databases go)
set -eu
. "$(dirname "$0")/archive_bench_common.sh"
need "$vimo" "$fill" awk

count=${COUNT:-2000}
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-list-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "list_bench: filling $count members of 1 KB, 256 KB and 1 MB in $work"
"$fill" "$work/small.mdb" Bench "$count" 1024
small=$(median_ms "$vimo" --db "$work/small.mdb" list Bench)
printf '%-30s %10s\n' "vimo list, $count x 1 KB" "$small ms"

for size in 262144:256 1048576:1024; do
    bytes=${size%%:*}
    kb=${size##*:}
    "$fill" "$work/m$kb.mdb" Bench "$count" "$bytes"
    t=$(median_ms "$vimo" --db "$work/m$kb.mdb" list Bench)
    r=$(ratio "$t" "$small")
    printf '%-30s %10s   ratio to 1 KB %s (target <= 1.05: %s)\n' \
        "vimo list, $count x $kb KB" "$t ms" "$r" "$(verdict "$r" "<=" 1.05)"
    rm -f "$work/m$kb.mdb"
done
echo "(median of $runs warm runs)"
