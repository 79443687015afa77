#!/bin/sh
# The layering check finds each kind of forbidden include, and passes a tree without one.
#
#   tests/layering/check_layers_test.sh CHECKER WIDGETS_INCLUDE_DIR
set -u
checker=$1
widgets=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
failures=0

# case NAME EXPECTED FILE LINE: a tree holding FILE with LINE; the checker must exit EXPECTED.
case_() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/$(dirname "$3")"
    printf '%s\n' "$4" >"$work/tree/$3"
    sh "$checker" "$work/tree" "$widgets" >/dev/null
    got=$?
    if [ "$got" -ne "$2" ]; then
        echo "FAILED: $1: exit $got, expected $2"
        failures=$((failures + 1))
    fi
}

case_ "core may use Qt's core" 0 core/a.h '#include <QString>'
case_ "archive may use core" 0 archive/a.cpp '#include "core/app_state.h"'
case_ "the shell may use the logic" 0 app/shell/a.cpp '#include "archive/catalogue.h"'
case_ "forms may use widgets" 0 app/forms/a.cpp '#include <QWidget>'
case_ "core includes archive" 1 core/a.h '#include "archive/database.h"'
case_ "core includes the shell" 1 core/a.cpp '#include "app/shell/shell.h"'
case_ "archive includes the shell" 1 archive/a.cpp '#include "app/shell/archive_manager.h"'
case_ "image includes the forms" 1 image/a.h '  #  include "app/forms/form_main.h"'
case_ "the shell includes the forms" 1 app/shell/a.cpp '#include "app/forms/qt_ui.h"'
case_ "browser includes a widget" 1 browser/a.cpp '#include <QListWidget>'
case_ "core includes a widget by path" 1 core/a.cpp '#include <QtWidgets/QWidget>'
case_ "image may use a paged paint device" 0 image/a.cpp '#include <QPagedPaintDevice>'
case_ "forms may use the printer" 0 app/forms/a.cpp '#include <QPrinter>'
case_ "image includes the printer" 1 image/a.cpp '#include <QPrinter>'
case_ "the shell includes print support by path" 1 app/shell/a.h '#include <QtPrintSupport/QPrintDialog>'
case_ "the uninstaller's core includes its Qt part" 1 uninstall/core/a.cpp '#include "uninstall/app/qt_prompter.h"'
case_ "the uninstaller's core includes a widget" 1 uninstall/core/a.cpp '#include <QMessageBox>'

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
