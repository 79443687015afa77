#!/bin/sh
# Adding a whole collection of photographs: 300 JPEGs of 4000 x 3000 (quality 90, made like
# add_bench.sh's so they compress like photographs) in five dated folders, plus one photo cut
# to half its length, which must be refused. Whole processes, each the median of RUNS runs
# (a fresh database for every run of ours, made outside the timed part):
#   jobs 1   vimo --db DB add Bench DIR --recursive --jobs 1 (one worker)
#   jobs 2   vimo --db DB add Bench DIR --recursive --jobs 2 (two workers decode and make
#            the previews while the main thread stores)
#   vips P2  vipsthumbnail IN -s 177x134 -o OUT[Q=80], one process per photo, two at a time
#            (xargs -P2): only the previews, nothing stored
# After every add: exactly the cut photo refused and all 300 stored. Peak memory (maximum
# resident set, /usr/bin/time %M) of one --jobs 2 add of the 300 and of 3,000 (the 300 hard
# linked under ten folders with names of their own; its database takes about 6.5 GB).
# Targets: jobs 1 / jobs 2 >= 1.7; jobs 2 / vips P2 <= 1.0; both peaks < 300 MB.
# Needs the Debian packages imagemagick, libvips-tools and time.
#
#   bench/collection_add_bench.sh   BUILD: the build folder (default build), RUNS (default
#                                   3), BENCH_DIR (where the photos are kept, default
#                                   /tmp/vimo-bench), TMPDIR (where the databases go)
set -eu
RUNS=${RUNS:-3}
. "$(dirname "$0")/archive_bench_common.sh"
need "$vimo" convert vipsthumbnail awk find xargs od /usr/bin/time
me=$(basename "$0")
if ! "$vimo" help add 2>&1 | grep -q -e '--jobs'; then
    echo "$me: this vimo add takes no --jobs (build the tree again)" >&2
    exit 2
fi

photos=300
distinct=20
folders="2021-04-17 2021-06-05 2021-07-24 2021-09-11 2021-11-27"
base=${BENCH_DIR:-/tmp/vimo-bench}/collection
set300=$base/photos
set3000=$base/photos-3000
cut=IMG_0301-cut.jpg

# The distinct photos, then the collection: copies that differ from their photo by a comment
# segment naming them, put after the JFIF header (so each file is its own and still a whole
# JPEG), 60 a folder, named IMG_0001.jpg to IMG_0300.jpg across the folders.
mkdir -p "$base/sources"
if [ ! -e "$base/photos.done" ]; then
    echo "$me: writing $photos photos of 4000 x 3000 into $set300"
    k=1
    while [ "$k" -le "$distinct" ]; do
        make_photo "$(printf '%s/sources/source-%02d.jpg' "$base" "$k")" "$k"
        k=$((k + 1))
    done
    rm -rf "$set300" "$base/photos-3000.done"
    per_folder=$((photos / 5))
    i=1
    for folder in $folders; do
        mkdir -p "$set300/$folder"
        n=0
        while [ "$n" -lt "$per_folder" ]; do
            source=$(printf '%s/sources/source-%02d.jpg' "$base" $(((i - 1) % distinct + 1)))
            [ "$(od -A n -N 6 -t x1 "$source" | tr -d ' \n')" = ffd8ffe00010 ] ||
                { echo "$me: $source does not begin with a JFIF header" >&2; exit 1; }
            target=$(printf '%s/%s/IMG_%04d.jpg' "$set300" "$folder" "$i")
            # FF FE, the length 18 (two bytes of it and 16 of text), then the text.
            { head -c 20 "$source"; printf '\377\376\000\022vimo-bench %05d' "$i"
              tail -c +21 "$source"; } >"$target"
            i=$((i + 1))
            n=$((n + 1))
        done
    done
    # The cut photo: the first half of a photo's bytes, in the last folder.
    size=$(stat -c %s "$base/sources/source-01.jpg")
    head -c $((size / 2)) "$base/sources/source-01.jpg" >"$set300/2021-11-27/$cut"
    : >"$base/photos.done"
fi
# 3,000: every file of the 300 (the cut one too) under ten folders, as hard links where the
# file system allows, with the folder's prefix in each name so that no two names meet.
if [ ! -e "$base/photos-3000.done" ]; then
    echo "$me: linking $((photos * 10)) photos into $set3000"
    rm -rf "$set3000"
    s=1
    while [ "$s" -le 10 ]; do
        prefix=$(printf 's%02d' "$s")
        for folder in $folders; do
            mkdir -p "$set3000/set-$prefix/$folder"
            for f in "$set300/$folder"/*.jpg; do
                [ "$s" -gt 1 ] && [ "$(basename "$f")" = "$cut" ] && continue
                t=$set3000/set-$prefix/$folder/${prefix}_$(basename "$f")
                ln "$f" "$t" 2>/dev/null || cp "$f" "$t"
            done
        done
        s=$((s + 1))
    done
    : >"$base/photos-3000.done"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-collection-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/vips"
db=$work/bench.mdb

# A new database with an empty archive, made outside the timed part.
fresh_db() {
    rm -f "$db" "$work/add.err"
    "$vimo" init-db "$db" >/dev/null && "$vimo" --db "$db" create Bench >/dev/null
}
# add_all JOBS DIR: one add of the whole folder tree. Refusing the cut photo makes vimo exit
# 1, so that is the status of a good run; what was refused and stored is checked after it.
add_all() {
    "$vimo" --db "$db" add Bench "$2" --recursive --jobs "$1" >/dev/null 2>"$work/add.err" &&
        return 0
    [ $? -eq 1 ]
}
# check_add STORED: after an add, the cut photo must be the one file refused and STORED
# members must be in the archive; stops the benchmark otherwise.
check_add() {
    refused=$(grep -c -e ' is an invalid graphic file!' "$work/add.err" || true)
    stored=$("$vimo" --db "$db" list Bench | wc -l)
    if [ "$refused" -ne 1 ] || ! grep -q -F -e "$cut is an invalid graphic file!" "$work/add.err" ||
        [ "$stored" -ne "$1" ]; then
        echo "$me: $refused refused and $stored stored, not only $cut refused and $1 stored:" >&2
        head -n 5 "$work/add.err" >&2
        exit 1
    fi
}
# Before every run of ours: check the run before it (if any), then a new database.
check_then_fresh() {
    [ ! -e "$work/add.err" ] || check_add "$photos"
    fresh_db
}
time_jobs() {
    t=$(median_ms_after check_then_fresh add_all "$1" "$set300") || exit 1
    check_add "$photos"
    echo "$t"
}
vips_p2() {
    find "$set300" -name 'IMG_*.jpg' ! -name "$cut" -print0 |
        xargs -0 -P2 -n 1 vipsthumbnail -s 177x134 -o "$work/vips/%s.jpg[Q=80]"
}
# peak_add COUNT DIR: one --jobs 2 add into a new database, checked; prints the peak resident
# set in KB and the wall time in milliseconds.
peak_add() {
    fresh_db
    start=$(now_ns)
    /usr/bin/time -f %M -o "$work/time.out" "$vimo" --db "$db" add Bench "$2" --recursive \
        --jobs 2 >/dev/null 2>"$work/add.err" || [ $? -eq 1 ] ||
        { echo "$me: failed: vimo add $2" >&2; exit 1; }
    end=$(now_ns)
    check_add "$1"
    echo "$(tail -n 1 "$work/time.out") $(((end - start) / 1000000))"
}

jobs1=$(time_jobs 1)
jobs2=$(time_jobs 2)
vips=$(median_ms vips_p2)
made=$(find "$work/vips" -name '*.jpg' | wc -l)
[ "$made" -eq "$photos" ] || { echo "$me: vipsthumbnail made $made previews, not $photos" >&2; exit 1; }
peak300=$(peak_add "$photos" "$set300")
peak3000=$(peak_add $((photos * 10)) "$set3000")

# rate MS [COUNT]: pictures a second.
rate() { awk -v n="${2:-$photos}" -v t="$1" 'BEGIN { printf "%.1f\n", (t > 0) ? n * 1000 / t : 0 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f\n", k / 1024 }'; }
r1=$(ratio "$jobs1" "$jobs2")
r2=$(ratio "$jobs2" "$vips")
m300=$(mb "${peak300% *}")
m3000=$(mb "${peak3000% *}")
printf '%-36s %12s %14s\n' "" "time" "pictures/s"
printf '%-36s %12s %14s\n' "vimo add --jobs 1" "$jobs1 ms" "$(rate "$jobs1")"
printf '%-36s %12s %14s\n' "vimo add --jobs 2" "$jobs2 ms" "$(rate "$jobs2")"
printf '%-36s %12s %14s\n' "vipsthumbnail, two at a time" "$vips ms" "$(rate "$vips")"
printf '%-36s %12s   (target >= 1.7: %s)\n' "ratio jobs 1 / jobs 2" "$r1" "$(verdict "$r1" ">=" 1.7)"
printf '%-36s %12s   (target <= 1.0: %s)\n' "ratio jobs 2 / vipsthumbnail -P2" "$r2" \
    "$(verdict "$r2" "<=" 1.0)"
printf '%-36s %12s   (target < 300 MB: %s)\n' "peak memory, --jobs 2, $photos photos" "$m300 MB" \
    "$(verdict "$m300" "<" 300)"
printf '%-36s %12s   (target < 300 MB: %s)\n' "peak memory, --jobs 2, $((photos * 10)) photos" \
    "$m3000 MB" "$(verdict "$m3000" "<" 300)"
ms3000=${peak3000#* }
echo "(the $((photos * 10)) in one run: $ms3000 ms, $(rate "$ms3000" $((photos * 10))) pictures/s;" \
    "photos of about $(du -k "$set300/2021-04-17/IMG_0001.jpg" | cut -f1) KB;" \
    "median of $runs runs of all $photos each)"
