#!/usr/bin/env bash
# make-demo.sh: the demo folder is made once, whole, with the database, the options, three
# sample pictures of each of the six types and one PNG, WebP, HEIC and AVIF and a turned phone
# photo (read back by our own loaders and by ImageMagick)
# and the sample archive with previews and descriptions; a second run changes none of it.
#   make_demo_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$src/scripts/make-demo.sh" "$build" "$tmp/demo" >/dev/null
[ ! -e "$tmp/demo.part" ] || fail "the half-made folder was left behind"
cd "$tmp/demo"
vimo=$build/app/vimo
[ "$(wc -c < vimo20.opt)" -eq 23 ] || fail "the options file is not 23 bytes"
[ "$(ls animate | wc -l)" -eq 60 ] || fail "the animation frames are missing"

for type in bmp gif jpg pcx tga tif; do
    files=()
    for file in *."$type"; do
        [ "$file" = phone.jpg ] || files+=("$file")
    done
    [ "${#files[@]}" -eq 3 ] || fail "$type: ${#files[@]} samples, not 3"
    "$vimo" image check "${files[@]}" >/dev/null || fail "$type: our loader refuses a sample"
    if command -v identify >/dev/null; then
        identify "${files[@]}" >/dev/null 2>&1 || fail "$type: ImageMagick cannot read a sample"
    fi
done
# Today's types, one sample each, and the phone photo.
for sample in sunset.png rings.webp phone.heic bars.avif phone.jpg; do
    [ -f "$sample" ] || fail "$sample is missing"
    "$vimo" image check "$sample" >/dev/null || fail "our loader refuses $sample"
    if command -v identify >/dev/null; then
        identify "$sample" >/dev/null 2>&1 || fail "ImageMagick cannot read $sample"
    fi
done
# The phone photo is stored on its side and shown upright, with its camera's details; the
# HEIC carries a thumbnail that covers the preview.
"$vimo" image info phone.jpg | grep -qP "\t300\t400\t" || fail "phone.jpg is not upright"
info=$("$vimo" image show-info phone.jpg)
for detail in "Taken: 2024-05-01 10:22:33" "Camera: Demo Optics Pocket 12" \
    "Exposure: 1/125 s, f/2.8, ISO 100, 4.2 mm"; do
    grep -qF "$detail" <<< "$info" || fail "phone.jpg: no \"$detail\""
done
if command -v heif-info >/dev/null; then
    heif-info phone.heic | grep -q "thumbnail" || fail "phone.heic has no thumbnail"
fi

listing=$("$vimo" list Samples)
[ "$(printf '%s\n' "$listing" | wc -l)" -eq 11 ] || fail "the sample archive holds not 11 members"
while IFS= read -r line; do
    description=${line#*:}
    [ -n "$description" ] || fail "no description: $line"
done <<< "$listing"
"$vimo" preview Samples sunset.jpg "$tmp/preview.jpg" || fail "no stored preview"
"$vimo" image check "$tmp/preview.jpg" >/dev/null || fail "the preview is not a JPEG"

before=$(find . -type f -exec md5sum {} + | sort)
touch -d '2001-01-01' vimo20.mdb
"$src/scripts/make-demo.sh" "$build" "$tmp/demo" >/dev/null
after=$(find . -type f -exec md5sum {} + | sort)
[ "$before" = "$after" ] || fail "a second run changed the folder"
[ "$(stat -c %Y vimo20.mdb)" -eq "$(date -d 2001-01-01 +%s)" ] || fail "the database was rewritten"
echo "make-demo: ok"
