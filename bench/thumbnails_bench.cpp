// The member list against the member grid ("Thumbnails") on an archive of many members, in the
// program's own assembly (main window, Qt Ui, logic, shell):
//
//   thumbnails_bench [DB [RUNS]]
//
// Without DB, bench_db_fill makes one of 10,000 members (COUNT in the environment changes it)
// in a temporary folder. Prints the time to open the archive (the member list filled and
// drawn) in the list and in the grid, median of RUNS (default 5) each, and their ratio (target
// <= 1.2); then the time until the first screen of thumbnails has arrived; then the grid is
// scrolled down page by page, each page drawn with whatever thumbnails have arrived, and the
// median and worst frame times are printed (target 16.7 ms, 60 frames a second).
//
// Runs on whatever Qt platform is set (use QT_QPA_PLATFORM=offscreen), in a window of 1920 x
// 1080.

#include "app/forms/form_main.h"
#include "app/forms/main_window_binding.h"
#include "app/forms/member_grid.h"
#include "app/forms/preview_box.h"
#include "app/forms/qt_ui.h"
#include "app/shell/archive_manager.h"
#include "app/shell/shell.h"
#include "app/shell/single_instance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace vimo;

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double Ms(const QElapsedTimer& clock) {
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int runs = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 5;

    QTemporaryDir work;
    QString database = args.size() > 1 ? args.at(1) : QString();
    if (database.isEmpty()) {
        const QString count = qEnvironmentVariable("COUNT", QStringLiteral("10000"));
        database = work.filePath(QStringLiteral("vimo20.mdb"));
        std::printf("thumbnails_bench: filling %s members in %s\n", qPrintable(count),
                    qPrintable(database));
        std::fflush(stdout);
        if (QProcess::execute(QStringLiteral(BENCH_DB_FILL_PATH),
                              {database, QStringLiteral("Bench"), count, QStringLiteral("1024")}) !=
            0) {
            std::fprintf(stderr, "thumbnails_bench: bench_db_fill failed\n");
            return 1;
        }
    }

    FormMain form;
    QtUi ui(&form);
    PreviewBox previewBox(form);
    ArchiveManager manager(
        ui, previewBox,
        [] {
            return std::vector<Volume>{{"/", "", "ext4"}};
        },
        work.path());
    manager.TakeStartValues();
    SingleInstance lock(work.filePath(QStringLiteral("vimoview.lock")));
    Shell shell(manager.state, manager.helpers, manager.db, form, lock);
    const auto binding = BindMainWindow(form, ui, previewBox, manager, shell);
    auto* grid = binding->findChild<MemberGrid*>(QStringLiteral("memberGrid"));
    if (!grid || manager.db.OpenArchiveDatabase(database) != 0) {
        std::fprintf(stderr, "thumbnails_bench: cannot open %s\n", qPrintable(database));
        return 1;
    }
    manager.catalogue.FillArchiveList();
    // A desktop's window, whatever the platform's screen.
    form.resize(1920, 1080);
    form.show();
    QListWidget* list = form.listFiles();
    while (!list->isVisible())
        QCoreApplication::processEvents();

    // Opening: the member list read and filled, then drawn once.
    const auto open = [&](bool thumbnails) {
        form.setOptionChecked(OptionItem::Thumbnails, thumbnails);
        manager.catalogue.ForgetCurrentArchive();
        QCoreApplication::processEvents();
        EntryList& archives = manager.catalogue.archiveList();
        archives.setCurrent(0);
        QElapsedTimer clock;
        clock.start();
        manager.catalogue.OpenArchive();
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        return Ms(clock);
    };
    std::vector<double> listTimes;
    std::vector<double> gridTimes;
    for (int run = 0; run < runs; ++run) {
        listTimes.push_back(open(false));
        gridTimes.push_back(open(true));
    }
    const double listMs = Median(listTimes);
    const double gridMs = Median(gridTimes);
    const double ratio = gridMs / listMs;
    std::printf("members: %d, window %d x %d, grid of %d x %d cells\n", list->count(), form.width(),
                form.height(), grid->cellSize().width(), grid->cellSize().height());
    std::printf("open in the list: %.1f ms\n", listMs);
    std::printf("open in the grid: %.1f ms; ratio %.3f (target <= 1.2): %s\n", gridMs, ratio,
                ratio <= 1.2 ? "met" : "MISSED");

    // The first screen of thumbnails, as the grid was left by the last open.
    QElapsedTimer arriving;
    arriving.start();
    const auto screenHeld = [&] {
        const auto [first, last] = grid->VisibleRows();
        for (int row = first; row <= last; ++row)
            if (grid->held(list->item(row)->text()) == MemberGrid::Held::Nothing)
                return false;
        return last >= first;
    };
    while (!screenHeld() && arriving.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto [first, last] = grid->VisibleRows();
    std::printf("first screen of thumbnails (%d) after the open: %.1f ms\n", last - first + 1,
                Ms(arriving));

    // Page by page to the end: each frame takes the scroll, the thumbnails that arrived and the
    // drawing of the page.
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<double> frames;
    while (bar->value() < bar->maximum() && frames.size() < 2000) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        frames.push_back(Ms(frame));
    }
    if (!frames.empty()) {
        const double worst = *std::max_element(frames.begin(), frames.end());
        std::printf("scrolling the grid a page a frame: median %.2f ms, worst %.2f ms over %zu "
                    "pages (target 16.7 ms): %s\n",
                    Median(frames), worst, frames.size(), worst <= 16.7 ? "met" : "MISSED");
    }
    std::printf("(median of %d opens each)\n", runs);
    return 0;
}
