#!/bin/sh
# The image window with a 24-megapixel JPEG (6000 x 4000, quality 90, the picture of
# jpeg_bench.sh), on a 1920 x 1080 screen of Qt's offscreen platform:
#   open     the window's open inside the running program (load, undo, first draw, shown),
#            against djpeg decoding the same file to /dev/null as a whole process; the two
#            are run in turn RUNS times and the medians compared (target: open <= 1.3 x
#            djpeg). The whole image_window_bench process (Qt start-up included) is printed
#            beside them for reference.
#   redraw   each of 200 scrolling keys: median and worst (target: under 16 ms)
#   memory   peak resident memory over the program's own before the open, once open and
#            after one change, against the working and undo images (target: at most 1.1 x)
#
#   bench/image_window_bench.sh     BUILD (default build), RUNS (default 7), BENCH_DIR
#                                   (where the picture is kept, default /tmp/vimo-bench)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
bench=$build/bench/image_window_bench
name=image_window_bench
programs=$bench
. "$root/bench/big_jpeg_common.sh"

screen=$(mktemp "${TMPDIR:-/tmp}/vimo-screen.XXXXXX")
trap 'rm -f "$screen"' EXIT INT TERM
cat >"$screen" <<'JSON'
{"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
              "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}
JSON
export QT_QPA_PLATFORM="offscreen:configfile=$screen"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ t[NR] = $1 } END { printf "%.1f\n", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

# Warm the page cache for both.
djpeg -ppm -outfile /dev/null "$picture"
"$bench" open "$picture" 2>/dev/null

djpeg_times=""
open_times=""
process_times=""
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(now_ns)
    djpeg -ppm -outfile /dev/null "$picture"
    end=$(now_ns)
    djpeg_times="$djpeg_times $(((end - start) / 1000))"
    start=$(now_ns)
    "$bench" open "$picture" 2>/dev/null
    end=$(now_ns)
    process_times="$process_times $(((end - start) / 1000))"
    figures=$("$bench" measure "$picture" 2>/dev/null)
    open_times="$open_times $(printf '%s\n' "$figures" | sed -n 's/^open[^:]*: \([0-9.]*\) ms$/\1/p')"
    i=$((i + 1))
done
djpeg_ms=$(echo $djpeg_times | tr ' ' '\n' | awk '{ print $1 / 1000 }' | median)
process_ms=$(echo $process_times | tr ' ' '\n' | awk '{ print $1 / 1000 }' | median)
open_ms=$(echo $open_times | tr ' ' '\n' | median)

echo "picture: $picture ($(wc -c <"$picture") bytes); runs: $runs (medians)"
echo "djpeg -ppm to /dev/null (whole process):   $djpeg_ms ms"
echo "image window open (in the program):        $open_ms ms"
echo "image_window_bench open (whole process):   $process_ms ms"
awk -v o="$open_ms" -v d="$djpeg_ms" 'BEGIN {
    r = (d > 0 ? o / d : 0)
    printf "ratio open/djpeg: %.2f (target <= 1.30): %s\n", r, (r <= 1.30 ? "met" : "MISSED") }'
printf '%s\n' "$figures" | grep -E '^(screen|scrolling|peak)'
