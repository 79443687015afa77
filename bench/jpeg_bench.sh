#!/bin/sh
# JPEG decoding speed: our loader (`vimo image check`: jpeginfo, allocation of the working
# and undo images, loadjpg) against libjpeg-turbo's djpeg writing PPM to /dev/null, on one
# 24-megapixel JPEG (6000 x 4000, quality 90). Each is run RUNS times; the minimum counts.
#
#   bench/jpeg_bench.sh [VIMO]     VIMO: the vimo program (default build/app/vimo)
#
# Environment: RUNS (default 7), BENCH_DIR (where the test picture is kept between runs,
# default /tmp/vimo-bench). Prints both times in milliseconds and the ratio ours/djpeg.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
vimo=${1:-$root/build/app/vimo}
name=jpeg_bench
programs=$vimo
. "$root/bench/big_jpeg_common.sh"

now_ns() { date +%s%N; }

# best_ms COMMAND...: the least wall time of RUNS runs, in milliseconds.
best_ms() {
    best=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(now_ns)
        "$@" >/dev/null 2>&1 || { echo "jpeg_bench: failed: $*" >&2; exit 1; }
        end=$(now_ns)
        took=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then
            best=$took
        fi
        i=$((i + 1))
    done
    echo "$best"
}

# Both decode the file once first, so the page cache serves every timed run alike.
djpeg -ppm -outfile /dev/null "$picture"
"$vimo" image check "$picture" >/dev/null

djpeg_ms=$(best_ms djpeg -ppm -outfile /dev/null "$picture")
ours_ms=$(best_ms "$vimo" image check "$picture")

echo "picture: $picture ($(identify -format '%wx%h' "$picture"), $(wc -c <"$picture") bytes)"
echo "runs each: $runs (minimum taken)"
echo "djpeg -ppm:        ${djpeg_ms} ms"
echo "vimo image check:  ${ours_ms} ms"
awk -v o="$ours_ms" -v d="$djpeg_ms" 'BEGIN { printf "ratio ours/djpeg: %.2f\n", (d > 0 ? o / d : 0) }'

# The same comparison inside one process, without either program's start-up.
load_bench=$(dirname "$vimo")/../bench/jpeg_load_bench
if [ -x "$load_bench" ]; then
    "$load_bench" "$picture" "$runs"
fi
