#!/bin/sh
# "Negative" of a 24-megapixel picture, whole processes: what the effect (with its undo copy)
# adds to a plain load and save, ours beside ImageMagick's `-negate`.
#
#   bench/negative_vs_imagemagick.sh          (VIMO=PATH/TO/vimo, RUNS=5 by default)
#
# Ours:        vimo image edit IN OUT --negative   against   vimo image convert IN OUT
# ImageMagick: convert IN -negate OUT              against   convert IN OUT
#
# IN is a 6000 x 4000 24-bit BMP (uncompressed, so that no codec's time hides the effect's) and
# OUT a BMP too, both in /dev/shm when it is writable: a disk's write-back would swamp a few
# milliseconds. Each run comes after a `sync`; the four commands take turns, RUNS rounds, and
# each figure is the median of its RUNS runs (one untimed round first). ImageMagick gets the
# private policy of effects_vs_imagemagick.sh, so that its pixel cache stays in memory.
set -eu

: "${RUNS:=5}"
# shellcheck source=bench/archive_bench_common.sh
. "$(dirname "$0")/archive_bench_common.sh"
need convert compare sync
if [ ! -x "$vimo" ]; then
    echo "$(basename "$0"): $vimo is missing (build vimo, or set VIMO)" >&2
    exit 2
fi

magick_work negative_vs_im

echo "Making a 6000 x 4000 24-bit BMP with ImageMagick..." >&2
convert -size 6000x4000 -seed 7 plasma:fractal -depth 8 -type TrueColor "BMP3:$work/in.bmp"

ours_plain() { "$vimo" image convert "$work/in.bmp" "$work/ours-plain.bmp"; }
ours_negative() { "$vimo" image edit "$work/in.bmp" "$work/ours-negative.bmp" --negative; }
im_plain() { convert "$work/in.bmp" "BMP3:$work/im-plain.bmp"; }
im_negative() { convert "$work/in.bmp" -negate "BMP3:$work/im-negative.bmp"; }
commands="ours_plain ours_negative im_plain im_negative"

# Milliseconds of one run of COMMAND after a sync, two decimals.
timed_ms() {
    sync
    start=$(now_ns)
    "$1" >/dev/null 2>&1 || { echo "$(basename "$0"): failed: $1" >&2; exit 1; }
    end=$(now_ns)
    awk -v t=$((end - start)) 'BEGIN { printf "%.2f\n", t / 1e6 }'
}

for command in $commands; do "$command" >/dev/null 2>&1; done # untimed round
# The pixels that differ, which compare prints on standard error.
differing=$(compare -metric AE "$work/ours-negative.bmp" "$work/im-negative.bmp" null: 2>&1) || :
if [ "$differing" != 0 ]; then
    echo "$(basename "$0"): our negative and ImageMagick's differ" >&2
    exit 1
fi

echo "Timing $RUNS rounds..." >&2
round=0
while [ "$round" -lt "$RUNS" ]; do
    for command in $commands; do timed_ms "$command" >>"$work/$command.ms"; done
    round=$((round + 1))
done

median() { sort -n "$work/$1.ms" | awk '{ t[NR] = $1 } END {
    printf "%.2f\n", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a - b }'; }
# The largest run less the smallest: differences below it are noise.
spread() { sort -n "$work/$1.ms" | awk 'NR == 1 { low = $1 } { high = $1 } END {
    printf "%.2f\n", high - low }'; }

ours_plain_ms=$(median ours_plain)
ours_negative_ms=$(median ours_negative)
im_plain_ms=$(median im_plain)
im_negative_ms=$(median im_negative)
ours_over=$(minus "$ours_negative_ms" "$ours_plain_ms")
im_over=$(minus "$im_negative_ms" "$im_plain_ms")

printf '%-34s %10s %12s %14s\n' "6000 x 4000 x 24 BMP" "plain ms" "negative ms" "over plain ms"
printf '%-34s %10s %12s %14s\n' "vimo image edit --negative" "$ours_plain_ms" \
    "$ours_negative_ms" "$ours_over"
printf '%-34s %10s %12s %14s\n' "ImageMagick convert -negate" "$im_plain_ms" \
    "$im_negative_ms" "$im_over"
if awk -v b="$im_over" 'BEGIN { exit !(b > 0) }'; then
    shown=$(ratio "$ours_over" "$im_over")
else
    shown=NA
fi
echo "over plain, ours / ImageMagick's: $shown" \
    "(target: ours <= ImageMagick's: $(verdict "$ours_over" "<=" "$im_over"))"
echo "(median of $RUNS runs each, every run after a sync; files in $base; the plain runs" \
    "spread over $(spread ours_plain) ms for ours, $(spread im_plain) ms for ImageMagick's)"
