#!/usr/bin/env bash
# Makes the demo working folder once: an empty database and the default options file.
# An existing folder is left exactly as it is, so a user's database is never overwritten.
set -euo pipefail
build=$1
demo=$2
if [ -e "$demo" ]; then
    exit 0
fi
mkdir -p "$demo"
"$build/app/vimo" init-db "$demo/vimo20.mdb"
# Delete Verification on, About Box Animation on, the 20-byte block, Automatic Preview on.
printf '\001\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001' > "$demo/vimo20.opt"
