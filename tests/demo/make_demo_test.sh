#!/usr/bin/env bash
# make-demo.sh: the demo folder is made once, whole, with the database, the options, three
# sample pictures of each of the six types and one PNG and one WebP (read back by our own
# loaders and by ImageMagick)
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
    files=(*."$type")
    [ "${#files[@]}" -eq 3 ] || fail "$type: ${#files[@]} samples, not 3"
    "$vimo" image check "${files[@]}" >/dev/null || fail "$type: our loader refuses a sample"
    if command -v identify >/dev/null; then
        identify "${files[@]}" >/dev/null 2>&1 || fail "$type: ImageMagick cannot read a sample"
    fi
done
# Today's types the library writes: one sample each.
for sample in sunset.png rings.webp; do
    [ -f "$sample" ] || fail "$sample is missing"
    "$vimo" image check "$sample" >/dev/null || fail "our loader refuses $sample"
    if command -v identify >/dev/null; then
        identify "$sample" >/dev/null 2>&1 || fail "ImageMagick cannot read $sample"
    fi
done

listing=$("$vimo" list Samples)
[ "$(printf '%s\n' "$listing" | wc -l)" -eq 8 ] || fail "the sample archive holds not 8 members"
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
