#!/bin/sh
# Checks that a program loads none of the named shared libraries at start: ldd lists every
# library the loader maps, those the program names and those they bring in.
#
#   scripts/check-links.sh PROGRAM NAME...
#
# A NAME matches a listed library whose file name begins with "libNAME." (Qt6Widgets matches
# libQt6Widgets.so.6). Prints each library found and exits 1; exits 0 when none is; 2 when the
# program cannot be listed.
set -u
program=$1
shift
libraries=$(ldd "$program") || exit 2
status=0
for name in "$@"; do
    found=$(printf '%s\n' "$libraries" | awk '{print $1}' | grep -E "^lib${name}\.")
    if [ -n "$found" ]; then
        printf '%s   <- %s must not load it\n' "$found" "$(basename "$program")"
        status=1
    fi
done
exit $status
