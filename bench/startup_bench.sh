#!/bin/sh
# Start-up: vimoview (offscreen) from its start until its main window is shown with the
# archive list filled, in a folder whose database holds 10,000 archives and 100,000 members,
# beside the same with an empty database (target: under 500 ms). vimoview says when the
# window is shown ("shown after N ms", from process start) and quits when
# VIMOVIEW_QUIT_WHEN_SHOWN=1; the whole process, quitting included, is timed too.
#
#   bench/startup_bench.sh    BUILD: the build folder (default build), RUNS (default 7),
#                             ARCHIVES (default 10000), MEMBERS (default 100000), TMPDIR
set -eu
. "$(dirname "$0")/archive_bench_common.sh"
viewer=${VIMOVIEW:-$build/app/vimoview}
need "$vimo" "$viewer" sqlite3 awk
# The runs start in the working folders: the programs by absolute paths.
viewer=$(readlink -f "$viewer")
vimo=$(readlink -f "$vimo")

archives=${ARCHIVES:-10000}
members=${MEMBERS:-100000}
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-startup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# A working folder: the database and the default options (as make-demo.sh writes them).
folder() {
    mkdir -p "$1"
    "$vimo" init-db "$1/vimo20.mdb"
    printf '\001\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001' > "$1/vimo20.opt"
}

folder "$work/empty"
folder "$work/full"
echo "startup_bench: filling $archives archives and $members members in $work/full"
sqlite3 "$work/full/vimo20.mdb" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $archives)
INSERT INTO Archives (Number, Name, Password) SELECT i, printf('Archive %05d', i), '' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $members - 1)
INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, Description, PreviewStuff,
                      FileStuff)
SELECT i % $archives + 1, printf('picture-%06d.jpg', i), 1024, 512, 'A picture',
       zeroblob(512), zeroblob(1024) FROM n;
COMMIT;
SQL

# shown_ms FOLDER: the median of vimoview's own "shown after N ms" over RUNS runs.
shown_ms() {
    i=0
    times=""
    while [ "$i" -le "$runs" ]; do
        line=$(cd "$1" && VIMOVIEW_QUIT_WHEN_SHOWN=1 QT_QPA_PLATFORM=offscreen "$viewer" 2>&1 |
               grep -o 'shown after [0-9]* ms' || true)
        [ -n "$line" ] || { echo "startup_bench: vimoview did not say it was shown" >&2; exit 1; }
        # The first run warms the page cache and is not counted.
        [ "$i" -gt 0 ] && times="$times $(echo "$line" | awk '{ print $3 }')"
        i=$((i + 1))
    done
    echo $times | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END {
        print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

run_in() { (cd "$1" && VIMOVIEW_QUIT_WHEN_SHOWN=1 QT_QPA_PLATFORM=offscreen "$viewer"); }

for case in empty full; do
    shown=$(shown_ms "$work/$case")
    whole=$(median_ms run_in "$work/$case")
    if [ "$case" = full ]; then
        label="$archives archives, $members members"
        printf '%-40s shown after %6s ms (target < 500: %s); whole process %s ms\n' \
            "$label" "$shown" "$(verdict "$shown" "<" 500)" "$whole"
    else
        printf '%-40s shown after %6s ms; whole process %s ms\n' "empty database" "$shown" "$whole"
    fi
done
