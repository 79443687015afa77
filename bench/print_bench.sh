#!/bin/sh
# Printing a 24-megapixel gray image (6000 x 4000, an 8-bit PGM made once from a plasma) 8 inches
# wide at 600 dpi to a PDF, with each technique, against ImageMagick writing the same image at
# the same size and resolution:
#   ours     print_bench IN.pgm OUT.pdf TECHNIQUE 8 600    (the whole process: read, print, write)
#   convert  convert IN.pgm -resize 4800x -density 600 OUT.pdf   (4800 dots at 600 dpi: 8 inches)
# Prints, per technique, the median wall times of RUNS runs, their ratio (target < 1.5) and our
# greatest peak resident memory (/usr/bin/time %M) against three times the image's own size
# (6000 x 4000 bytes).
#
#   bench/print_bench.sh         BUILD: the build folder (default build), RUNS (default 3),
#                                BENCH_DIR (where the image is kept, default /tmp/vimo-bench)
#
# Debian's ImageMagick policy refuses the PDF coder; the script then writes through PDFA, the
# same PDF writer with PDF/A markings. ImageMagick gets generous memory limits so that its pixel
# cache stays in memory.
set -eu
# shellcheck source=bench/archive_bench_common.sh
. "$(dirname "$0")/archive_bench_common.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
bench=${PRINT_BENCH:-$build/bench/print_bench}
runs=${RUNS:-3}
inches=8
dpi=600
across=$((inches * dpi))

if [ ! -x "$bench" ]; then
    echo "$(basename "$0"): $bench is missing (build the print_bench target)" >&2
    exit 2
fi
for program in convert /usr/bin/time; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "$(basename "$0"): $program is missing" >&2
        exit 2
    fi
done

dir=${BENCH_DIR:-/tmp/vimo-bench}
mkdir -p "$dir"
image=$dir/print-plasma-6000x4000.pgm
if [ ! -s "$image" ]; then
    echo "print_bench: making $image" >&2
    convert -size 6000x4000 -seed 7 plasma:fractal -colorspace Gray -depth 8 "$image.tmp.pgm"
    mv "$image.tmp.pgm" "$image"
fi
image_bytes=$((6000 * 4000))
limit_kb=$((3 * image_bytes / 1024))

magick_work print_bench
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QT_QPA_PLATFORM

pdf=PDF
if ! convert -size 8x8 xc:gray "PDF:$work/probe.pdf" 2>/dev/null; then
    pdf=PDFA
fi

now_ns() { date +%s%N; }

# median_ms COMMAND...: one untimed run, then RUNS timed runs of the whole process; prints the
# median in milliseconds. The greatest peak resident set (KB) goes to $work/peak.
median_ms() {
    "$@" >/dev/null 2>&1 || { echo "print_bench: failed: $*" >&2; exit 1; }
    : >"$work/peaks"
    i=0
    times=""
    while [ "$i" -lt "$runs" ]; do
        start=$(now_ns)
        /usr/bin/time -a -o "$work/peaks" -f %M "$@" >/dev/null 2>&1 ||
            { echo "print_bench: failed: $*" >&2; exit 1; }
        end=$(now_ns)
        times="$times $(((end - start) / 1000000))"
        i=$((i + 1))
    done
    sort -n "$work/peaks" | tail -1 >"$work/peak"
    echo $times | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

theirs=$(median_ms convert "$image" -resize "${across}x" -density "$dpi" "$pdf:$work/im.pdf")
theirs_peak=$(cat "$work/peak")

printf '%-10s %9s %9s %7s %-8s %11s %11s %-8s\n' technique "ours ms" "IM ms" ratio "< 1.5" \
    "peak KB" "3x img KB" "under"
for technique in 0 1 2; do
    case $technique in 0) name=gray ;; 1) name=halftone ;; *) name=scatter ;; esac
    ours=$(median_ms "$bench" "$image" "$work/ours-$technique.pdf" "$technique" "$inches" "$dpi")
    peak=$(cat "$work/peak")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
    fast=$(awk -v r="$ratio" 'BEGIN { print (r < 1.5) ? "yes" : "NO" }')
    small=$([ "$peak" -lt "$limit_kb" ] && echo yes || echo NO)
    printf '%-10s %9s %9s %7s %-8s %11s %11s %-8s\n' "$name" "$ours" "$theirs" "$ratio" "$fast" \
        "$peak" "$limit_kb" "$small"
done
echo "(ImageMagick: convert IN -resize ${across}x -density $dpi $pdf:OUT, peak $theirs_peak KB;"
echo " median of $runs runs each, whole processes; image $image)"
if command -v pdfinfo >/dev/null 2>&1; then
    for f in "$work/im.pdf" "$work/ours-0.pdf"; do
        printf '%s: %s\n' "$(basename "$f")" "$(pdfinfo "$f" | grep 'Page size' | tr -s ' ')"
    done
fi
