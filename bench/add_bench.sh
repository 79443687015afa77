#!/bin/sh
# Adding photographs: 40 JPEGs of 4000 x 3000 (quality 90, made once from noise so they
# compress like photographs), per photo:
#   ours     vimo --db DB add ARCHIVE (all 40 files, one process) / 40; each member stored
#            with its bytes and a 177 x 133 preview, each row committed before the next
#   convert  convert IN -thumbnail 177x134 -quality 80 OUT, once per photo
#   vips     vipsthumbnail IN -s 177x134 -o OUT[Q=80], once per photo
# Each is the median of RUNS runs of the whole batch (a fresh database for every run of
# ours). Targets: ours < convert, ours <= 2 x vips.
#
#   bench/add_bench.sh           BUILD: the build folder (default build), RUNS (default 5),
#                                BENCH_DIR (where the photos are kept, default
#                                /tmp/vimo-bench), TMPDIR (where the databases go)
set -eu
RUNS=${RUNS:-5}
. "$(dirname "$0")/archive_bench_common.sh"
need "$vimo" convert vipsthumbnail awk

photos=40
dir=${BENCH_DIR:-/tmp/vimo-bench}/add-photos
mkdir -p "$dir"
i=1
while [ "$i" -le "$photos" ]; do
    name=$(printf '%s/photo-%02d.jpg' "$dir" "$i")
    if [ ! -s "$name" ]; then
        [ "$i" -eq 1 ] && echo "add_bench: writing $photos photos of 4000 x 3000 into $dir"
        # Blurred noise over a plasma: fine detail and large shapes, as in a photograph.
        convert -size 4000x3000 plasma:fractal -seed "$i" -attenuate 0.6 +noise Gaussian \
            -blur 0x0.8 -quality 90 -sampling-factor 2x2 "$name.tmp.jpg"
        mv "$name.tmp.jpg" "$name"
    fi
    i=$((i + 1))
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-add-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/out"

# A new database with an empty archive, made outside the timed part.
fresh_db() {
    rm -f "$work/bench.mdb"
    "$vimo" init-db "$work/bench.mdb" >/dev/null && "$vimo" --db "$work/bench.mdb" create Bench >/dev/null
}
# One whole add of the 40 photos into a new database.
time_ours() { median_ms_after fresh_db "$vimo" --db "$work/bench.mdb" add Bench "$dir"/photo-*.jpg; }
convert_all() {
    for f in "$dir"/photo-*.jpg; do
        convert "$f" -thumbnail 177x134 -quality 80 "$work/out/c.jpg" || return 1
    done
}
vips_all() {
    for f in "$dir"/photo-*.jpg; do
        vipsthumbnail "$f" -s 177x134 -o "$work/out/v.jpg[Q=80]" || return 1
    done
}

ours=$(time_ours)
members=$("$vimo" --db "$work/bench.mdb" list Bench | wc -l)
[ "$members" -eq "$photos" ] || { echo "add_bench: $members members stored, not $photos" >&2; exit 1; }
im=$(median_ms convert_all)
vips=$(median_ms vips_all)

per() { awk -v t="$1" -v n="$photos" 'BEGIN { printf "%.2f\n", t / n }'; }
ours1=$(per "$ours"); im1=$(per "$im"); vips1=$(per "$vips")
r1=$(ratio "$ours1" "$im1")
r2=$(ratio "$ours1" "$vips1")
size=$(du -k "$dir/photo-01.jpg" | cut -f1)
printf '%-34s %10s\n' "vimo add, per photo" "$ours1 ms"
printf '%-34s %10s\n' "convert -thumbnail, per photo" "$im1 ms"
printf '%-34s %10s\n' "vipsthumbnail, per photo" "$vips1 ms"
printf '%-34s %10s   (target < 1: %s)\n' "ratio vimo / convert" "$r1" "$(verdict "$r1" "<" 1)"
printf '%-34s %10s   (target <= 2: %s)\n' "ratio vimo / vipsthumbnail" "$r2" "$(verdict "$r2" "<=" 2)"
echo "(photos of about $size KB; median of $runs runs of all $photos each)"
