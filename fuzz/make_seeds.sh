#!/bin/sh
# Writes small seed files of every type and depth the readers handle into DIR/<type>/, with
# ImageMagick. A variant that this ImageMagick cannot write is skipped.
set -u
dir=${1:?usage: make_seeds.sh DIR}
for type in bmp gif jpg pcx tif tga png webp heif; do
    mkdir -p "$dir/$type"
done

seed() { # seed FORMAT NAME ARGS...: convert ARGS into FORMAT:DIR/NAME
    format=$1
    name=$2
    shift 2
    convert "$@" "$format:$dir/$name" 2>/dev/null || echo "make_seeds: skipped $name" >&2
}

# An odd size, so row padding matters.
base="-size 13x9 gradient:red-blue"
# Many colours, for the 8-bit palettes.
rich="-seed 7 -size 13x9 plasma:"
# shellcheck disable=SC2086 # word splitting of $base and $rich is meant
{
seed BMP3 bmp/rgb24.bmp $base -type TrueColor
seed BMP3 bmp/pal8.bmp $rich -colors 200 -type Palette
seed BMP3 bmp/pal4.bmp $base -colors 16 -type Palette
seed BMP3 bmp/bw1.bmp $base -monochrome
seed BMP3 bmp/rle8.bmp $base -colors 200 -type Palette -compress RLE
seed BMP bmp/v5.bmp $base -type TrueColor

seed GIF gif/pal.gif $rich -colors 64
seed GIF gif/interlaced.gif $base -colors 16 -interlace GIF
seed GIF gif/two.gif $base -colors 8 \( $base -negate -colors 8 \)
seed GIF gif/transparent.gif $base -colors 16 -transparent blue

seed JPG jpg/rgb.jpg $base -quality 90
seed JPG jpg/gray.jpg $base -colorspace Gray -quality 90
seed JPG jpg/progressive.jpg $base -interlace JPEG
seed JPG jpg/sub420.jpg $base -sampling-factor 2x2

seed PCX pcx/rgb24.pcx $base -type TrueColor
seed PCX pcx/pal8.pcx $rich -colors 200 -type Palette
seed PCX pcx/bw1.pcx $base -monochrome

seed TIF tif/rgb.tif $base -compress None
seed TIF tif/lzw.tif $base -compress LZW
seed TIF tif/packbits.tif $base -compress RLE
seed TIF tif/gray.tif $base -colorspace Gray
seed TIF tif/pal.tif $base -colors 16 -type Palette
seed TIF tif/bw.tif $base -monochrome -compress Group4

seed TGA tga/rgb24.tga $base -type TrueColor
seed TGA tga/rle.tga $base -type TrueColor -compress RLE
seed TGA tga/pal.tga $rich -colors 64 -type Palette
seed TGA tga/gray.tga $base -colorspace Gray

alpha="$base ( -size 9x13 gradient:white-none -rotate 90 ) -compose copy_opacity -composite"
seed PNG24 png/rgb.png $base
seed PNG48 png/rgb16.png $base
seed PNG32 png/rgba.png $alpha
seed PNG8 png/pal8.png $rich -colors 200
seed PNG png/pal4.png $base -colors 16 -define png:bit-depth=4 -define png:color-type=3
seed PNG png/gray1.png $base -colorspace Gray -define png:color-type=0 -define png:bit-depth=1
seed PNG png/gray16.png $base -colorspace Gray -define png:color-type=0 -define png:bit-depth=16
seed PNG png/gray_alpha.png $alpha -colorspace Gray -define png:color-type=4
seed PNG png/interlaced.png $rich -interlace PNG
seed PNG8 png/trns.png $base -colors 16 -transparent blue

seed WEBP webp/lossy.webp $base -quality 80
seed WEBP webp/lossless.webp $base -define webp:lossless=true
seed WEBP webp/lossy_alpha.webp $alpha -quality 80
seed WEBP webp/lossless_alpha.webp $alpha -define webp:lossless=true
seed WEBP webp/animated.webp $base \( $base -negate \) -loop 0
}

# HEIF: heif-enc (libheif-examples) encodes PNG sources as HEIC (x265) and AVIF (aom).
heif() { # heif NAME SOURCE HEIF-ENC-OPTIONS...
    name=$1
    source=$2
    shift 2
    heif-enc "$@" -o "$dir/heif/$name" "$source" >/dev/null 2>&1 ||
        echo "make_seeds: skipped heif/$name" >&2
}
if command -v heif-enc >/dev/null; then
    png="$dir/heif/source.png"
    alpha="$dir/heif/alpha.png"
    wide="$dir/heif/wide.png"
    convert -size 24x16 gradient:red-blue -depth 8 "PNG24:$png" 2>/dev/null
    convert -size 24x16 gradient:red-blue -alpha set -channel A -evaluate set 50% -depth 8 \
        "PNG32:$alpha" 2>/dev/null
    convert -size 24x16 gradient:red-blue -depth 16 "PNG48:$wide" 2>/dev/null
    heif rgb.heic "$png" -q 50
    heif thumbnail.heic "$png" -q 50 -t 8
    heif alpha.heic "$alpha" -q 50
    heif rgb.avif "$png" -A -q 50
    heif alpha.avif "$alpha" -A -q 50
    heif 10bit.avif "$wide" -A -b 10 -p chroma=422
    rm -f "$png" "$alpha" "$wide"
else
    echo "make_seeds: heif-enc is missing: no HEIF seeds" >&2
fi
exit 0
