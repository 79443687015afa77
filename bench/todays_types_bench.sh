#!/bin/sh
# Previews of today's types, each a whole process: `vimo image preview IN OUT` (the JPEG
# preview "Add to Archive" stores) of a 12-megapixel PNG, WebP, HEIC and AVIF, beside Pillow
# making the same preview (Image.open, draft, thumbnail((177, 134)), JPEG of quality 80) for
# PNG and WebP, and beside `heif-convert` of the same HEIC or AVIF to a JPEG (one HEIC with an
# embedded thumbnail, one without). Also the peak memory of each vimo preview against the
# picture's own 24-bit size (4000 x 3000 x 3 bytes).
# Targets: PNG and WebP vimo / Pillow <= 1.2; peak memory < 3 times the picture.
#
#   bench/todays_types_bench.sh   BUILD: the build folder (default build), RUNS (default 5),
#                                 PYTHON (a python3 with Pillow; default /usr/bin/python3)
set -eu
RUNS=${RUNS:-5}
. "$(dirname "$0")/archive_bench_common.sh"
need "$vimo" convert heif-enc heif-convert awk /usr/bin/time
python=${PYTHON:-/usr/bin/python3}
"$python" -c 'import PIL' 2>/dev/null || { echo "$(basename "$0"): $python has no Pillow" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vimo-todays-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
echo "todays_types_bench: writing 4000 x 3000 pictures into $work"
# Blurred noise over a plasma, as in a photograph.
convert -seed 7 -size 4000x3000 plasma:fractal -attenuate 0.6 +noise Gaussian -blur 0x0.8 \
    -alpha off -depth 8 "PNG24:$work/photo.png"
"$python" -c "from PIL import Image; Image.open('$work/photo.png').save('$work/photo.webp', quality=85)"
# The same with an alpha ramp across it.
"$python" -c "from PIL import Image
im = Image.open('$work/photo.png').convert('RGBA')
im.putalpha(Image.linear_gradient('L').resize(im.size))
im.save('$work/alpha.webp', quality=85)"
heif-enc -q 60 -t 320 -o "$work/photo.heic" "$work/photo.png" >/dev/null 2>&1
heif-enc -q 60 -o "$work/plain.heic" "$work/photo.png" >/dev/null 2>&1
heif-enc -A -q 60 -o "$work/photo.avif" "$work/photo.png" >/dev/null 2>&1

cat >"$work/pillow_preview.py" <<'EOF'
import sys
from PIL import Image

with Image.open(sys.argv[1]) as im:
    im.draft("RGB", (177, 134))
    im.thumbnail((177, 134))
    im.convert("RGB").save(sys.argv[2], "JPEG", quality=80)
EOF

picture_kb=$((4000 * 3000 * 3 / 1024))
# peak_kb COMMAND...: the command's peak resident memory in KiB.
peak_kb() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }

printf '%-10s %12s %12s %8s %10s %8s\n' type vimo_ms peer_ms ratio peak_MB x_picture
for type in png webp alpha.webp heic plain.heic avif; do
    in=$work/photo.$type
    case $type in *.*) in=$work/$type ;; esac
    ours=$(median_ms "$vimo" image preview "$in" "$work/v-$type.jpg")
    if [ "${type##*.}" = heic ] || [ "$type" = avif ]; then
        peer=$(median_ms heif-convert "$in" "$work/p-$type.jpg")
    else
        peer=$(median_ms "$python" "$work/pillow_preview.py" "$in" "$work/p-$type.jpg")
    fi
    peak=$(peak_kb "$vimo" image preview "$in" "$work/m-$type.jpg")
    printf '%-10s %12s %12s %8s %10s %8s\n' "$type" "$ours" "$peer" "$(ratio "$ours" "$peer")" \
        "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')" "$(ratio "$peak" "$picture_kb")"
done
echo "peers: Pillow (PNG, WebP), heif-convert to JPEG (HEIC, AVIF); heic carries a 320-pixel thumbnail,"
echo "plain.heic none (its preview is scaled from the primary image); both decode the primary image;"
echo "alpha.webp is the WebP with an alpha ramp"
