#!/usr/bin/env bash
# Installs the build into a temporary prefix (cmake --install --prefix) and again under a
# staging folder (DESTDIR): each time exactly the expected files arrive, all under the prefix,
# and the installed programs and desktop files work from there.
#
#   install_test.sh BUILD TABLE BINDIR LIBDIR DATADIR MANDIR SWEEPER_DIST APP_ID
set -uo pipefail
build=$1 table=$2 bindir=$3 libdir=$4 datadir=$5 mandir=$6 sweeper_dist=$7 app_id=$8
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected_files "$table" "$bindir" "$libdir" "$datadir" "$mandir" > "$work/expected"

# Every installed file, relative to ROOT, sorted.
files_under() {
    (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
}
# The install manifest names only paths under PREFIX (an absolute destination would be
# installed where it says, outside the prefix, and listed so).
manifest_under() {
    local prefix=$1
    ! grep -v "^$prefix/" "$build/install_manifest.txt"
}

# 1. --prefix
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" > "$work/install.out"; then
    cat "$work/install.out"
    echo "FAILED: cmake --install --prefix" >&2
    exit 1
fi
files_under "$prefix" > "$work/actual"
check "--prefix installs exactly the expected files" same_lines files "$work/expected" "$work/actual"
check "--prefix: the manifest lists nothing outside the prefix" manifest_under "$prefix"

# 2. DESTDIR with the package's own prefix: everything lands under the staging folder.
stage=$work/stage
if ! DESTDIR=$stage cmake --install "$build" --prefix /usr > "$work/install.out"; then
    cat "$work/install.out"
    echo "FAILED: DESTDIR=... cmake --install --prefix /usr" >&2
    exit 1
fi
files_under "$stage" > "$work/actual-stage"
sed 's|^|usr/|' "$work/expected" > "$work/expected-stage"
check "DESTDIR: exactly the expected files, all under DESTDIR/usr" \
    same_lines files "$work/expected-stage" "$work/actual-stage"

# 3. The installed tree works.
check "the uninstaller installed is the distribution form, store appended" \
    cmp "$sweeper_dist" "$prefix/$libdir/vimo/sweeper"
check "the uninstaller can be run" test -x "$prefix/$libdir/vimo/sweeper"
check "the uninstaller is not on the path" test ! -e "$prefix/$bindir/sweeper"
check "the installed vimo runs" bash -c "'$prefix/$bindir/vimo' --help | grep -q '^Commands:'"
# vimo finds its codec module in the install's own folders: a JPEG is written and read back.
check "the installed vimo loads its codec module" \
    bash -c "'$prefix/$bindir/vimo' image convert '$prefix/$datadir/vimo/animate/vimo000.bmp' \
             '$work/frame.jpg' && '$prefix/$bindir/vimo' image check '$work/frame.jpg'"
# vimo finds its print helper in the install's own folders.
check "the installed vimo prints through its helper" \
    bash -c "'$prefix/$bindir/vimo' image print '$prefix/$datadir/vimo/animate/vimo000.bmp' \
             --width 1 --height 1 --pdf '$work/printout.pdf' && test -s '$work/printout.pdf'"
# As the desktop menu starts it: a fresh user folder, an offscreen window, gone when shown.
mkdir -p "$work/home" "$work/run" "$work/cwd"
chmod 700 "$work/run"
start_viewer() {
    (cd "$work/cwd" &&
        env -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" \
            XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen VIMOVIEW_QUIT_WHEN_SHOWN=1 \
            timeout 30 "$prefix/$bindir/vimoview" --user-folder)
}
check "the installed vimoview --user-folder shows its window and ends with 0" start_viewer

desktop=$prefix/$datadir/applications/$app_id.desktop
icon=$(sed -n 's/^Icon=//p' "$desktop")
check "the desktop entry's icon ($icon) is installed as SVG and PNG" \
    test -f "$prefix/$datadir/icons/hicolor/scalable/apps/$icon.svg" \
    -a -f "$prefix/$datadir/icons/hicolor/48x48/apps/$icon.png"
check "the metainfo's icon is the desktop entry's" \
    grep -q "<icon type=\"stock\">$icon</icon>" "$prefix/$datadir/metainfo/$app_id.metainfo.xml"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
check "the desktop entry starts an installed program ($exec_program)" \
    test -x "$prefix/$bindir/$exec_program"
# Desktop entry, metainfo and icon taken together, as a software centre reads them.
check "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$prefix"

man_clean() {
    local out
    out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null)
    [ -z "$out" ] || { echo "$out"; return 1; }
}
for page in vimoview vimo sweeper; do
    check "man page $page(1) formats without warnings" man_clean "$prefix/$mandir/man1/$page.1.gz"
done

check "the bash completion completes vimo's commands" bash -c "
    source '$prefix/$datadir/bash-completion/completions/vimo'
    complete -p vimo | grep -q _vimo || exit 1
    COMP_WORDS=(vimo ini); COMP_CWORD=1; _vimo
    [ \"\${COMPREPLY[*]}\" = init-db ]"

[ "$failures" -eq 0 ]
