#!/bin/sh
# Checks the shared libraries a program loads at start, as ldd lists them (those the program
# names and those they bring in).
#
#   scripts/check-links.sh PROGRAM NAME...          none of the named libraries is loaded
#   scripts/check-links.sh --only PROGRAM NAME...   nothing but the named libraries is loaded
#
# A NAME matches a listed library whose file name begins with "libNAME." (Qt6Widgets matches
# libQt6Widgets.so.6). With --only, a NAME that is a path stands for that library and all it
# brings in itself (Qt's own library, say, whose dependencies are Qt's business), and the
# loader and the kernel's vDSO always pass. Prints each library found wrongly and exits 1;
# exits 0 when none is; 2 when a program or library cannot be listed.
set -u
only=false
if [ "${1:-}" = "--only" ]; then
    only=true
    shift
fi
program=$1
shift
libraries=$(ldd "$program" | awk '{print $1}') || exit 2
status=0

if ! $only; then
    for name in "$@"; do
        found=$(printf '%s\n' "$libraries" | grep -E "^lib${name}\.")
        if [ -n "$found" ]; then
            printf '%s   <- %s must not load it\n' "$found" "$(basename "$program")"
            status=1
        fi
    done
    exit $status
fi

# The allowed: exact file names (from the libraries named by path) and name prefixes.
exact=""
prefixes=""
for name in "$@"; do
    case $name in
    /*)
        brought=$(ldd "$name" | awk '{print $1}') || exit 2
        exact="$exact $(basename "$name") $brought"
        ;;
    *) prefixes="$prefixes lib$name." ;;
    esac
done
for library in $libraries; do
    case $library in
    linux-vdso.so.* | */ld-linux*.so.* | ld-linux*.so.*) continue ;;
    esac
    ok=false
    for allowed in $exact; do
        [ "$library" = "$allowed" ] && ok=true
    done
    for prefix in $prefixes; do
        case $library in "$prefix"*) ok=true ;; esac
    done
    if ! $ok; then
        printf '%s   <- %s may not load it\n' "$library" "$(basename "$program")"
        status=1
    fi
done
exit $status
