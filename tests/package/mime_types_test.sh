#!/usr/bin/env bash
# The desktop entry offers vimoview for each of the six types as the desktop names them:
# the MIME type that shared-mime-info gives a file of each suffix is in the entry's MimeType
# list, and every type the entry lists is one shared-mime-info knows (no alias, no typo).
#
#   mime_types_test.sh DESKTOP_ENTRY
set -uo pipefail
desktop=$1
source "$(dirname "$0")/common.sh"
globs=/usr/share/mime/globs2
types=/usr/share/mime/types
[ -r "$globs" ] && [ -r "$types" ] || { echo "FAILED: no shared-mime-info database" >&2; exit 1; }

listed=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | grep .)
for suffix in bmp gif jpg pcx tga tif; do
    type=$(awk -F: -v g="*.$suffix" '$3 == g { print $2; exit }' "$globs")
    check "a .$suffix file ($type) opens with vimoview" \
        grep -qxF -- "${type:-none}" <<< "$listed"
done
while read -r type; do
    check "$type is a type shared-mime-info knows" grep -qxF -- "$type" "$types"
done <<< "$listed"
[ "$failures" -eq 0 ]
