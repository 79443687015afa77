#!/usr/bin/env bash
# Makes the demo working folder once: an empty database and the default options file, sample
# pictures of each of the six types and of today's types (drawn by our own code) and a sample
# archive holding some of them with their previews and descriptions. An existing folder's database, options and
# pictures are left exactly as they are, so a user's database is never overwritten; the About
# box's animation frames, which are the program's own files, are put beside them on every run.
set -euo pipefail
build=$1
demo=$2
if [ ! -e "$demo" ]; then
    mkdir -p "$demo.part"
    "$build/app/vimo" init-db "$demo.part/vimo20.mdb"
    # Delete Verification on, About Box Animation on, the 20-byte block, Automatic Preview on.
    printf '\001\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001' > "$demo.part/vimo20.opt"
    "$build/app/vimo_make_samples" "$demo.part"
    (
        cd "$demo.part"
        vimo=$build/app/vimo
        case $vimo in /*) ;; *) vimo=$OLDPWD/$vimo ;; esac
        "$vimo" create Samples >/dev/null
        "$vimo" add Samples sunset.jpg checkers.gif rings.bmp titlecard.tif bars.gif waves.pcx \
            sunset.png rings.webp phone.jpg phone.heic bars.avif >/dev/null
        "$vimo" describe Samples sunset.jpg "Evening sky over the sea, in gradients"
        "$vimo" describe Samples checkers.gif "A rainbow checkerboard, 8-bit"
        "$vimo" describe Samples rings.bmp "Rainbow rings around the centre"
        "$vimo" describe Samples titlecard.tif "Title card with lettering"
        "$vimo" describe Samples bars.gif "Colour bars above a gray ramp"
        "$vimo" describe Samples waves.pcx "Gray waves, 8-bit"
        "$vimo" describe Samples sunset.png "The evening sky again, as a PNG"
        "$vimo" describe Samples rings.webp "The rings as a WebP"
        "$vimo" describe Samples phone.jpg "A phone photo stored on its side, shown upright"
        "$vimo" describe Samples phone.heic "The same photo as a HEIC, with a thumbnail"
        "$vimo" describe Samples bars.avif "The colour bars as an AVIF"
    )
    # The folder appears whole or not at all.
    mv "$demo.part" "$demo"
fi
mkdir -p "$demo/animate"
cp "$build"/animate/vimo0[0-5][0-9].bmp "$demo/animate/"
