#!/bin/sh
# Checks the layering of the sources: the logic never reaches up into the programs or the
# widgets.
#
#   scripts/check-layers.sh [ROOT [WIDGETS_INCLUDE_DIR]]
#
# - core/ includes nothing of archive/, image/, browser/ or app/;
# - archive/, image/, browser/ and app/shell/ include nothing of app/forms/ or app/cli/, and
#   archive/, image/, browser/ nothing of app/ at all;
# - uninstall/core/ includes nothing of uninstall/app/;
# - none of them includes a QtWidgets header (any name found in WIDGETS_INCLUDE_DIR, the
#   QtWidgets include folder, or a <QtWidgets/...> path), nor a print-support header (the
#   printer and its dialogs come through the Ui port).
# Prints each offending line and exits 1; exits 0 when the layering holds.
set -u

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
widgets=${2:-}
cd "$root" || exit 2

status=0
# forbid FOLDER PATTERN WHY: every include line in FOLDER's sources matching PATTERN fails.
forbid() {
    [ -d "$1" ] || return 0
    found=$(grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*$2" "$1")
    if [ -n "$found" ]; then
        printf '%s\n' "$found" | sed "s|\$|   <- $3|"
        status=1
    fi
}

forbid core '"(archive|image|browser|app)/' "core is the bottom layer"
for folder in archive image browser; do
    forbid "$folder" '"app/' "logic never includes the programs"
done
forbid app/shell '"app/(forms|cli)/' "the shell is logic: no forms, no command line"
forbid uninstall/core '"uninstall/app/' "the uninstaller's core has no Qt program parts"

widget_names='<QtWidgets/'
if [ -n "$widgets" ] && [ -d "$widgets" ]; then
    names=$(ls "$widgets" | grep -E '^Q[A-Za-z]+$' | tr '\n' '|')
    widget_names="<QtWidgets/|<(${names%|})>"
fi
print_names='<QtPrintSupport/|<(QPrinter|QPrinterInfo|QPrintDialog|QAbstractPrintDialog|QPageSetupDialog|QPrintPreviewDialog|QPrintPreviewWidget|QPrintEngine)>'
for folder in core archive image browser app/shell uninstall/core; do
    forbid "$folder" "(${widget_names})" "logic never uses widgets"
    forbid "$folder" "(${print_names})" "logic reaches the printer through the Ui port"
done
exit $status
