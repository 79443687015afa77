#!/bin/sh
# Times our pixel routines beside ImageMagick's nearest operations on the same 24-megapixel
# image and prints, per routine, both times in milliseconds and their ratio.
#
#   bench/effects_vs_imagemagick.sh [PATH/TO/effects_bench] [RUNS] [ROUTINES]
#
# ROUTINES, an extended regular expression, picks routines by name (default: all).
#
# Ours is the routine alone, timed inside effects_bench (best of RUNS). ImageMagick's figure is
# the cost of one more operation: `convert in.ppm OP OP ... null:` with the operation K times,
# minus the same with it once, divided by K - 1 (best of RUNS each), so reading the file, the
# first touch of its pixel cache and writing count for nothing. Operations that change the size
# or would find nothing left to do the second time run K times on clones of the input instead.
# ImageMagick gets a private policy with generous memory limits, so that the stock policy does
# not push its pixel cache to disk. Both sides use every core (ImageMagick through OpenMP,
# ours through row bands).
set -eu
# shellcheck source=bench/archive_bench_common.sh
. "$(dirname "$0")/archive_bench_common.sh"

bench=${1:-./bench/effects_bench}
runs=${2:-3}
only=${3:-.}
if [ ! -x "$bench" ]; then
    echo "usage: $0 PATH/TO/effects_bench [RUNS] [ROUTINES]   (build effects_bench first)" >&2
    exit 2
fi
if ! command -v convert >/dev/null 2>&1; then
    echo "$0: ImageMagick's convert is not installed" >&2
    exit 2
fi

magick_work effects_vs_im

echo "Making a 6000 x 4000 test image with ImageMagick..." >&2
convert -size 6000x4000 -seed 7 plasma:fractal -depth 8 "$work/in.ppm"
"$bench" --write-palette "$work/rainbow.ppm"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Best wall time in milliseconds over $runs runs of convert with the given arguments.
time_convert() {
    best=
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(now_ms)
        # shellcheck disable=SC2086  # the arguments are words on purpose
        convert "$work/in.ppm" $1 null:
        took=$(($(now_ms) - start))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
        i=$((i + 1))
    done
    echo "$best"
}

# The operation repeated: chained, or each time on a fresh clone of the input.
repeat_op() { # MODE COUNT ARGS
    words=
    n=0
    while [ "$n" -lt "$2" ]; do
        if [ "$1" = clone ]; then words="$words ( -clone 0 $3 )"; else words="$words $3"; fi
        n=$((n + 1))
    done
    echo "$words"
}

set -f # no globbing of the operation's words
echo "Timing our routines..." >&2
"$bench" "$work/in.ppm" --runs "$runs" >"$work/ours.txt"

printf '%-15s %-34s %9s %9s %8s\n' routine "ImageMagick operation" "ours ms" "IM ms" "IM/ours"
while IFS='|' read -r name mode count args; do
    echo "$name" | grep -Eq "$only" || continue
    ours=$(awk -v n="$name" '$1 == n { print $2 }' "$work/ours.txt")
    [ -n "$ours" ] || ours=NA
    once=$(time_convert "$(repeat_op "$mode" 1 "$args")")
    many=$(time_convert "$(repeat_op "$mode" "$count" "$args")")
    theirs=$(((many - once) / (count - 1)))
    ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { if (b + 0 > 0) printf "%.1f", a / b; else print "NA" }')
    shown=$(echo "$args" | sed "s|$work/||")
    printf '%-15s %-34s %9s %9s %8s\n' "$name" "$shown" "$ours" "$theirs" "$ratio"
done <<TABLE
negative|chain|21|-negate
mirrorimage|chain|4|-flop
flipimage|chain|4|-flip
gammabrighten|chain|21|-gamma 2
changebright|chain|21|-brightness-contrast 20x0
expandcontrast|chain|4|+level 10%,90%
kodalith|chain|6|-threshold 50%
blurthresh|chain|2|-blur 1x1
sharpen|chain|2|-sharpen 0x1
sharpengentle|chain|2|-sharpen 0x0.5
removenoise|chain|2|-statistic Median 3x3
removenoise|chain|2|-despeckle
pixellize|chain|3|-scale 10% -scale 1000%
resize_quarter|clone|3|-scale 25%
resize_preview|clone|3|-scale 177x118!
resize_double|clone|2|-filter Triangle -resize 200%
colortogray|clone|3|-colorspace Gray
colorscatter|clone|2|-dither FloydSteinberg -remap $work/rainbow.ppm
TABLE
