#!/bin/sh
# Checks that the C++ sources follow .clang-format: lists each file that does not, with the
# lines clang-format would change, and exits 1. Exits 77 (CTest's skip) without clang-format-14.
#
#   scripts/check-format.sh SOURCE_DIR
set -u
root=$1
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null 2>&1; then
    echo "SKIPPED: $formatter is not installed"
    exit 77
fi
cd "$root" || exit 1
# The sources of the tree; build folders and the demo folder hold none of ours.
list=$(find . \( -name '.git' -o -name 'build*' -o -name 'demo' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort)
[ -n "$list" ] || { echo "no C++ sources under $root"; exit 1; }
# shellcheck disable=SC2086
if ! "$formatter" --dry-run --Werror $list; then
    echo "FAILED: the files above differ from .clang-format; run: $formatter -i FILE"
    exit 1
fi
echo "ok: $(echo "$list" | wc -l) files follow .clang-format"
