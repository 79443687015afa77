# Shared by the benchmarks of a 24-megapixel JPEG (sourced, not run). Set `name` (for
# messages) and `programs` (what must be installed besides ImageMagick and djpeg) first.
# Sets `picture`, the 6000 x 4000 JPEG of quality 90, made once and kept in BENCH_DIR
# (default /tmp/vimo-bench) between runs, and `runs` (RUNS, default 7).

runs=${RUNS:-7}
dir=${BENCH_DIR:-/tmp/vimo-bench}
picture=$dir/noise-blur-6000x4000-q90.jpg

for program in convert djpeg $programs; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "$name: $program is missing (ImageMagick, libjpeg-turbo-progs, a build)" >&2
        exit 2
    fi
done

mkdir -p "$dir"
if [ ! -s "$picture" ]; then
    echo "$name: writing $picture"
    # Lightly blurred noise: fine detail all over, so the file is as large as a detailed
    # photograph's (about 7.5 MB), not the smooth gradient a plasma makes at this size.
    convert -size 6000x4000 xc: -seed 7 +noise Random -blur 0x1.2 -quality 90 \
        -sampling-factor 2x2 "$picture.tmp.jpg"
    mv "$picture.tmp.jpg" "$picture"
fi
