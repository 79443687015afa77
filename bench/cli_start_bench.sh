#!/bin/sh
# The command-line program's start, whole processes, beside the sqlite3 tool listing the same
# archives of a small database (three archives, one member each):
#   vimo --version
#   vimo --db DB archives
#   sqlite3 DB "SELECT Name FROM Archives ORDER BY Name"
# Targets: each vimo figure within 2 times sqlite3's. Also vimo archives started in a folder
# of 5,000 pictures against an empty one (the current folder is read only by a command that
# looks at it; target within 1.1). Each figure is the median of RUNS runs (default 15), timed
# by spawn_median, so that no shell helper is in it. The floor beside them: a program that
# links QtCore and does nothing (qtcore_floor).
#
#   bench/cli_start_bench.sh     BUILD: the build folder (default build), RUNS (default 15),
#                                TMPDIR (where the database goes)
set -eu
RUNS=${RUNS:-15}
. "$(dirname "$0")/archive_bench_common.sh"
spawn=${SPAWN_MEDIAN:-$build/bench/spawn_median}
floor_program=${QTCORE_FLOOR:-$build/bench/qtcore_floor}
need "$vimo" "$spawn" "$floor_program" sqlite3 awk
vimo=$(readlink -f "$vimo")

work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-cli-start-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
db=$work/small.mdb
"$vimo" init-db "$db" >/dev/null
for name in Holidays Family Garden; do
    "$vimo" --db "$db" create "$name" >/dev/null
done
mkdir "$work/empty" "$work/pictures"
i=0
while [ "$i" -lt 5000 ]; do
    : > "$work/pictures/IMG_$i.JPG"
    i=$((i + 1))
done

lite=$("$spawn" "$runs" sqlite3 "$db" "SELECT Name FROM Archives ORDER BY Name")
floor=$("$spawn" "$runs" "$floor_program")
version=$("$spawn" "$runs" "$vimo" --version)
archives=$(cd "$work/empty" && "$spawn" "$runs" "$vimo" --db "$db" archives)
crowded=$(cd "$work/pictures" && "$spawn" "$runs" "$vimo" --db "$db" archives)

r1=$(ratio "$version" "$lite")
r2=$(ratio "$archives" "$lite")
r3=$(ratio "$crowded" "$archives")
r0=$(ratio "$floor" "$lite")
printf '%-44s %9s ms\n' "sqlite3 listing the archives" "$lite"
printf '%-44s %9s ms   ratio to sqlite3 %s (the floor)\n' "a program linking QtCore, doing nothing" \
    "$floor" "$r0"
printf '%-44s %9s ms   ratio to sqlite3 %s (target <= 2: %s)\n' "vimo --version" "$version" \
    "$r1" "$(verdict "$r1" "<=" 2)"
printf '%-44s %9s ms   ratio to sqlite3 %s (target <= 2: %s)\n' "vimo archives" "$archives" \
    "$r2" "$(verdict "$r2" "<=" 2)"
printf '%-44s %9s ms   ratio to an empty folder %s (target <= 1.1: %s)\n' \
    "vimo archives in a folder of 5,000 pictures" "$crowded" "$r3" "$(verdict "$r3" "<=" 1.1)"
echo "(vimo loads $(ldd "$vimo" | wc -l) libraries at start; median of $runs runs each)"
