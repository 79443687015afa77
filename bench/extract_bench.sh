#!/bin/sh
# Extraction speed of one 100 MB member, whole process each:
#   ours     vimo --db DB extract ARCHIVE MEMBER --to DIR --yes
#   dd       dd if=FILE of=OUT bs=30000 (a plain copy of the same bytes, in our chunk size)
#   sqlite3  sqlite3 DB "SELECT writefile('OUT', FileStuff) FROM Graphics WHERE Name=..."
# Targets: ours / dd at most 1.15, and sqlite3 / ours at least 3.
#
#   bench/extract_bench.sh       BUILD: the build folder (default build), RUNS (default 7),
#                                MB (default 100), TMPDIR (where the files go)
set -eu
. "$(dirname "$0")/archive_bench_common.sh"
need "$vimo" "$fill" dd sqlite3 awk cmp

mb=${MB:-100}
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
db=$work/bench.mdb
mkdir "$work/ours" "$work/copy"

echo "extract_bench: one member of $mb MB in $work"
"$fill" "$db" Bench 1 $((mb * 1048576)) big.bin
# The same bytes as a disk file, for dd.
"$vimo" --db "$db" extract Bench big.bin --to "$work/copy" --yes >/dev/null
file=$work/copy/big.bin

ours=$(median_ms "$vimo" --db "$db" extract Bench big.bin --to "$work/ours" --yes)
cmp -s "$file" "$work/ours/big.bin" || { echo "extract_bench: extracted bytes differ" >&2; exit 1; }
copy=$(median_ms dd if="$file" of="$work/dd.out" bs=30000)
lite=$(median_ms sqlite3 "$db" \
    "SELECT writefile('$work/sqlite.out', FileStuff) FROM Graphics WHERE Name='big.bin'")
cmp -s "$file" "$work/sqlite.out" || { echo "extract_bench: sqlite3's bytes differ" >&2; exit 1; }

r1=$(ratio "$ours" "$copy")
r2=$(ratio "$lite" "$ours")
printf '%-34s %10s\n' "vimo extract ($mb MB)" "$ours ms"
printf '%-34s %10s\n' "dd bs=30000" "$copy ms"
printf '%-34s %10s\n' "sqlite3 writefile()" "$lite ms"
printf '%-34s %10s   (target <= 1.15: %s)\n' "ratio vimo / dd" "$r1" "$(verdict "$r1" "<=" 1.15)"
printf '%-34s %10s   (target >= 3: %s)\n' "ratio sqlite3 / vimo" "$r2" "$(verdict "$r2" ">=" 3)"
echo "(median of $runs warm runs each)"
