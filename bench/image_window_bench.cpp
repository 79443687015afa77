// The image window with a large picture, assembled as the program does (engine, image and
// save commands, the window logic, the Qt window):
//
//   image_window_bench open FILE      opens FILE in the window and closes it as soon as it
//                                     shows; for timing the whole process against a decoder
//   image_window_bench measure FILE [KEYS]
//                                     prints the open (load, undo copy, first draw), the
//                                     redraw after each of KEYS scrolling keys (median and
//                                     worst, default 200), and the peak memory over the
//                                     program's own before the open, against the two slots
//
// Runs on whatever Qt platform is set (the script uses offscreen); the window is fitted to
// that platform's screen.

#include "app/forms/form_image.h"
#include "app/forms/form_menu.h"
#include "app/forms/qt_ui.h"
#include "browser/disk_panes.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/image_saving.h"
#include "image/image_window.h"
#include "image/preview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace vimo;

class NoPreview : public PreviewView {
public:
    int32_t showPreview(const imglib::ImageDescriptor&) override { return imglib::kOk; }
    void clearPreview() override {}
    void setFrameSize(int32_t, int32_t) override {}
};

// Resident memory now, in kilobytes.
long ResidentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 || (args.at(1) != "open" && args.at(1) != "measure")) {
        std::fprintf(stderr, "usage: image_window_bench open|measure FILE [KEYS]\n");
        return 2;
    }
    const bool measure = args.at(1) == "measure";
    const QString file = args.at(2);
    const int keys = args.size() > 3 ? args.at(3).toInt() : 200;

    AppState state;
    QtUi ui;
    CommandHelpers helpers(state, ui);
    ImageEngine engine(helpers);
    ImageCommands changes(state, helpers, engine);
    SaveCommands saving(state, helpers, engine, changes);
    NoPreview previewView;
    DiskPanes panes(
        state, helpers,
        [] {
            return std::vector<Volume>{{"/", "", "ext4"}};
        },
        QStringLiteral("/"));
    Preview preview(helpers, engine, previewView, [] { return QString(); });
    ImageWindow window(state, helpers, engine, changes, saving, preview, panes);
    FormMenu menu;
    FormImage form(window, menu, state);
    window.SetWindowView(&form);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        state.screenWidthPx = screen->geometry().width();
        state.screenHeightPx = screen->geometry().height();
    }
    state.borderWidthPx = 1;
    state.frameHeightPx = 4;
    state.captionHeightPx = 18;

    const long baseKb = ResidentKb();
    QElapsedTimer clock;
    double openMs = 0;
    std::vector<double> redraws;
    bool shown = false;
    long openPeakKb = 0;
    // Runs once the window is up: the open is over, the keys are timed, then it closes.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.open() || !form.isVisible())
            return;
        poll.stop();
        shown = true;
        openMs = clock.nsecsElapsed() / 1e6;
        if (measure) {
            for (int i = 0; i < keys; ++i) {
                // Across and down in turn, back to the corner now and then.
                const ImageKey key = i % 50 == 49 ? ImageKey::Home
                                     : (i % 2)    ? ImageKey::Down
                                                  : ImageKey::Right;
                QElapsedTimer press;
                press.start();
                window.KeyDown(key, {});
                redraws.push_back(press.nsecsElapsed() / 1e6);
            }
        }
        openPeakKb = PeakKb();
        // One change: the undo image now holds a copy of its own.
        if (measure)
            changes.ApplyOneShot(OneShotEffect::Negative);
        form.Hide();
    });
    poll.start();
    clock.start();
    window.OpenImageWindow(file, file);
    if (!shown) {
        std::fprintf(stderr, "image_window_bench: %s did not open\n", qPrintable(file));
        return 1;
    }
    if (!measure)
        return 0;

    const ImageInfo& image = engine.CurrentImage();
    const double slotMb =
        double(image.Width) * image.Height * image.BitsPerPixel / 8 / (1024.0 * 1024.0);
    const double openMb = (openPeakKb - baseKb) / 1024.0;
    const double changedMb = (PeakKb() - baseKb) / 1024.0;
    std::printf("picture: %s (%d x %d x %d)\n", qPrintable(file), image.Width, image.Height,
                image.BitsPerPixel);
    std::printf("screen: %d x %d, window scrolls: %s\n", state.screenWidthPx, state.screenHeightPx,
                window.ImageScrollable() ? "yes" : "no");
    std::printf("open (load, undo copy, first draw): %.1f ms\n", openMs);
    if (!redraws.empty()) {
        const double worst = *std::max_element(redraws.begin(), redraws.end());
        std::printf("scrolling key redraw: median %.2f ms, worst %.2f ms over %zu keys "
                    "(target < 16 ms): %s\n",
                    Median(redraws), worst, redraws.size(), worst < 16 ? "met" : "MISSED");
    }
    // Against two slots plus a tenth; the window's drawing counts in.
    const auto memory = [&](const char* when, double mb) {
        std::printf("peak memory over the start, %s: %.1f MB; two slots %.1f MB; ratio %.3f "
                    "(target <= 1.10): %s\n",
                    when, mb, 2 * slotMb, mb / (2 * slotMb),
                    mb <= 2 * slotMb * 1.10 ? "met" : "MISSED");
    };
    memory("open", openMb);
    memory("after one change", changedMb);
    return 0;
}
