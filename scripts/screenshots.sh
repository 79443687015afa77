#!/usr/bin/env bash
# Takes the README's screenshots of the main window and the image window: vimoview runs in a
# fresh demo folder on a virtual X server and is driven from the keyboard.
# Needs: xvfb (xvfb-run), xdotool, ImageMagick's import.
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]     defaults: build docs/images
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=$(mkdir -p "${2:-$here/docs/images}" && cd "${2:-$here/docs/images}" && pwd)
for tool in xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || { echo "screenshots: $tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/scripts/make-demo.sh" "$build" "$work/demo" >/dev/null

cat > "$work/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
set -euo pipefail
cd "$DEMO"
"$VIMOVIEW" &
viewer=$!
sleep 3
# Places on the 1280 x 800 screen, where the window fills the screen: the archive list's
# first line (a double click opens the archive), and the file pane's ninth (rings.jpg).
click() { xdotool mousemove "$1" "$2" click --repeat "${3:-1}" --delay 120 1; sleep 1; }
click 60 227 2
click 400 137
import -window root "$OUT/main-window.png"
# A double click opens it in the image window.
click 400 137 2
import -window root "$OUT/image-window.png"
xdotool key Escape
kill "$viewer" 2>/dev/null || true
DRIVE
chmod +x "$work/drive.sh"
DEMO=$work/demo VIMOVIEW=$build/app/vimoview OUT=$work \
    xvfb-run -a -s "-screen 0 1280x800x24" "$work/drive.sh"
# Smaller copies for the README.
for shot in main-window image-window; do
    convert "$work/$shot.png" -resize 960x "$out/$shot.png"
done
echo "screenshots: $out/main-window.png $out/image-window.png"
