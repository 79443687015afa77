#!/bin/sh
# Preview making per format: `vimo image preview` (the 177 x 134 JPEG of quality 80 that "Add
# to Archive" stores) against Pillow making the same preview, per file. Three lines a format:
#   per file     vimo image preview IN OUT, one whole process per file, as a script would run
#                it: each file pays the process start-up
#   per format   vimo image preview IN OUT IN OUT ..., one process for all the files of the
#                format, as Pillow runs
#   work         the work per file with the start-up taken out on both sides: (the batch of
#                COUNT files - the same process with the first file alone) / (COUNT - 1),
#                for vimo's one process per format and for Pillow's
#   Pillow       one python3 process for all the files of a format: Image.open, thumbnail
#                ((177, 134)), convert to RGB where needed, save as JPEG of quality 80
# The inputs are COUNT files per format made with ImageMagick from a plasma with noise (so
# they compress like photographs): BMP, GIF, PCX, TGA and TIF of 1600 x 1200 and JPG of
# 4000 x 3000. Each time is the median of RUNS runs of the whole batch of a format, divided
# by COUNT. Target per format and line: vimo / Pillow <= 1.
#
#   bench/preview_bench.sh       BUILD: the build folder (default build), RUNS (default 3),
#                                COUNT (default 20, at least 2), FORMATS (some of bmp gif pcx
#                                tga tif jpg; default all), PYTHON (a python3 with Pillow;
#                                default /usr/bin/python3, else python3), TMPDIR (where the
#                                files go)
set -eu
RUNS=${RUNS:-3}
. "$(dirname "$0")/archive_bench_common.sh"
need "$vimo" convert awk

python=""
for candidate in ${PYTHON:-/usr/bin/python3 python3}; do
    if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c 'import PIL' >/dev/null 2>&1; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    echo "$(basename "$0"): python3 with Pillow (PIL) is missing" >&2
    exit 2
fi

count=${COUNT:-20}
[ "$count" -ge 2 ] || { echo "$(basename "$0"): COUNT must be at least 2" >&2; exit 2; }
formats=${FORMATS:-"bmp gif pcx tga tif jpg"}
for f in $formats; do
    case $f in bmp | gif | pcx | tga | tif | jpg) ;; *)
        echo "$(basename "$0"): unknown format $f" >&2
        exit 2
        ;;
    esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-preview-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# wanted FORMAT...: whether one of them is measured.
wanted() {
    for w in "$@"; do
        case " $formats " in *" $w "*) return 0 ;; esac
    done
    return 1
}
# One plasma writes the five 1600 x 1200 files, so all folders are made.
for f in bmp gif pcx tga tif jpg; do mkdir "$work/$f" "$work/out-$f"; done

echo "preview_bench: writing $count files per format into $work"
i=1
while [ "$i" -le "$count" ]; do
    name=$(printf 'pic-%02d' "$i")
    # Blurred noise over a plasma: fine detail and large shapes, as in a photograph. GIF is
    # written last, as its colour reduction would otherwise reach the other files.
    if wanted bmp gif pcx tga tif; then
        convert -seed "$i" -size 1600x1200 plasma:fractal -attenuate 0.6 +noise Gaussian \
            -blur 0x0.8 -alpha off -type TrueColor -depth 8 \
            -write "$work/bmp/$name.bmp" -write "$work/pcx/$name.pcx" \
            -write "$work/tga/$name.tga" -write "$work/tif/$name.tif" \
            "$work/gif/$name.gif"
    fi
    if wanted jpg; then
        convert -seed "$i" -size 4000x3000 plasma:fractal -attenuate 0.6 +noise Gaussian \
            -blur 0x0.8 -quality 90 -sampling-factor 2x2 "$work/jpg/$name.jpg"
    fi
    i=$((i + 1))
done

cat >"$work/pillow_preview.py" <<'EOF'
import os
import sys
from PIL import Image

out = sys.argv[1]
for name in sys.argv[2:]:
    with Image.open(name) as im:
        im.thumbnail((177, 134))
        if im.mode not in ("RGB", "L"):
            im = im.convert("RGB")
        base = os.path.splitext(os.path.basename(name))[0]
        im.save(os.path.join(out, base + ".jpg"), "JPEG", quality=80)
EOF

# vimo_all FORMAT: one vimo process per file of FORMAT.
vimo_all() {
    for f in "$work/$1"/pic-*; do
        base=${f##*/}
        "$vimo" image preview "$f" "$work/out-$1/v-${base%.*}.jpg" || return 1
    done
}
# vimo_pairs FORMAT: one vimo process for every file of FORMAT, given as IN OUT pairs.
vimo_pairs() {
    format=$1
    shift
    for f in "$work/$format"/pic-*; do
        base=${f##*/}
        set -- "$@" "$f" "$work/out-$format/p-${base%.*}.jpg"
    done
    "$vimo" image preview "$@"
}
# pillow_all FORMAT: one python3 process for every file of FORMAT.
pillow_all() { "$python" "$work/pillow_preview.py" "$work/out-$1" "$work/$1"/pic-*; }
# vimo_first, pillow_first FORMAT: the same process with the first file of FORMAT alone: its
# start-up and one file.
vimo_first() { "$vimo" image preview "$work/$1/pic-01.$1" "$work/out-$1/p-pic-01.jpg"; }
pillow_first() { "$python" "$work/pillow_preview.py" "$work/out-$1" "$work/$1/pic-01.$1"; }

per() { awk -v t="$1" -v n="$count" 'BEGIN { printf "%.2f\n", t / n }'; }
# work ALL FIRST: the time of one file more, (ALL - FIRST) / (COUNT - 1).
work_per() { awk -v a="$1" -v f="$2" -v n="$count" 'BEGIN { printf "%.2f\n", (a - f) / (n - 1) }'; }
size_of() {
    case $1 in jpg) echo "4000 x 3000" ;; *) echo "1600 x 1200" ;; esac
}

# made FORMAT PREFIX: stops unless every file of FORMAT has its preview PREFIX-NAME.jpg.
made() {
    n=$(ls "$work/out-$1"/"$2"-*.jpg | wc -l)
    [ "$n" -eq "$count" ] || { echo "preview_bench: $n previews of $1 ($2), not $count" >&2; exit 1; }
}

row='%-5s %-12s %9s  %-11s %9s %10s %7s   %s\n'
printf "$row" format size "file KB" vimo "vimo ms" "Pillow ms" ratio "target <= 1"
for f in $formats; do
    # Separate assignments, so that a failed run stops the benchmark (set -e).
    tv=$(median_ms vimo_all "$f")
    tq=$(median_ms vimo_pairs "$f")
    tp=$(median_ms pillow_all "$f")
    t1q=$(median_ms vimo_first "$f")
    t1p=$(median_ms pillow_first "$f")
    v=$(per "$tv")
    q=$(per "$tq")
    p=$(per "$tp")
    wq=$(work_per "$tq" "$t1q")
    wp=$(work_per "$tp" "$t1p")
    rv=$(ratio "$v" "$p")
    rq=$(ratio "$q" "$p")
    rw=$(ratio "$wq" "$wp")
    kb=$(du -k "$work/$f/pic-01.$f" | cut -f1)
    made "$f" v
    made "$f" p
    printf "$row" "$f" "$(size_of "$f")" "$kb" "per file" "$v" "$p" "$rv" "$(verdict "$rv" "<=" 1)"
    printf "$row" "" "" "" "per format" "$q" "$p" "$rq" "$(verdict "$rq" "<=" 1)"
    printf "$row" "" "" "" "work" "$wq" "$wp" "$rw" "$(verdict "$rw" "<=" 1)"
done
echo "(milliseconds per file; median of $runs runs of all $count files of a format; vimo one" \
    "process per file, then one per format; Pillow ($("$python" -c 'import PIL; print(PIL.__version__)'))" \
    "one process per format; work: one file more in the same process, start-up taken out" \
    "on both sides)"
