#!/bin/sh
# "Show Info" of one 100 MB member against extracting it, whole process each:
#   show-info  vimo --db DB show-info ARCHIVE MEMBER (fetches the member to a temporary file,
#              reads its header, deletes the file)
#   extract    vimo --db DB extract ARCHIVE MEMBER --to DIR --yes
# Target: show-info / extract at most 1.5.
#
#   bench/show_info_bench.sh     BUILD: the build folder (default build), RUNS (default 7),
#                                MB (default 100), TMPDIR (where the files go)
set -eu
. "$(dirname "$0")/archive_bench_common.sh"
need "$vimo" "$fill" awk

mb=${MB:-100}
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-show-info-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
db=$work/bench.mdb
mkdir "$work/out"

echo "show_info_bench: one member of $mb MB in $work"
"$fill" "$db" Bench 1 $((mb * 1048576)) big.bmp

# Run from the work folder: the temporary file goes into the working folder.
cd "$work"
info=$(median_ms "$vimo" --db "$db" show-info Bench big.bmp)
extract=$(median_ms "$vimo" --db "$db" extract Bench big.bmp --to "$work/out" --yes)
left=$(find "$work" -maxdepth 1 -type f ! -name bench.mdb | wc -l)
[ "$left" -eq 0 ] || { echo "show_info_bench: temporary files were left behind" >&2; exit 1; }

r=$(ratio "$info" "$extract")
printf '%-34s %10s\n' "vimo show-info ($mb MB)" "$info ms"
printf '%-34s %10s\n' "vimo extract ($mb MB)" "$extract ms"
printf '%-34s %10s   (target <= 1.5: %s)\n' "ratio show-info / extract" "$r" "$(verdict "$r" "<=" 1.5)"
echo "(median of $runs warm runs each)"
