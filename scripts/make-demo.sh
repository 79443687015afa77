#!/usr/bin/env bash
# Makes the demo working folder once: an empty database and the default options file.
# An existing folder's database and options are left exactly as they are, so a user's
# database is never overwritten; the About box's animation frames, which are the program's
# own files, are put beside them on every run.
set -euo pipefail
build=$1
demo=$2
if [ ! -e "$demo" ]; then
    mkdir -p "$demo"
    "$build/app/vimo" init-db "$demo/vimo20.mdb"
    # Delete Verification on, About Box Animation on, the 20-byte block, Automatic Preview on.
    printf '\001\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001' > "$demo/vimo20.opt"
fi
mkdir -p "$demo/animate"
cp "$build"/animate/vimo0[0-5][0-9].bmp "$demo/animate/"
