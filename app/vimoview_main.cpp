// vimoview: the graphics archive manager.

#include "app/art/program_art.h"
#include "app/forms/form_main.h"
#include "app/forms/main_window_binding.h"
#include "app/forms/preview_box.h"
#include "app/forms/qt_ui.h"
#include "app/shell/archive_manager.h"
#include "app/shell/process_clock.h"
#include "app/shell/shell.h"
#include "app/shell/single_instance.h"
#include "app/shell/start_files.h"
#include "app/shell/user_folder.h"
#include "app/shell/viewer_command_line.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Calls `shown` once the window's first exposure has been painted (VIMOVIEW_QUIT_WHEN_SHOWN).
class FirstShowWatch : public QObject {
public:
    FirstShowWatch(QWidget& window, std::function<void()> shown)
        : window_(window), shown_(std::move(shown)) {
        // Without a native window there is nothing to wait for.
        QWindow* handle = window.windowHandle();
        if (!handle || handle->isExposed())
            Report();
        else
            handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            Report(); // after the expose itself, which paints the window
        }
        return false;
    }

private:
    void Report() {
        QTimer::singleShot(0, this, [this] {
            window_.repaint(); // whatever is still to be painted
            shown_();
        });
    }

    QWidget& window_;
    std::function<void()> shown_;
};

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer sinceMain;
    sinceMain.start();

    // The command line is read before Qt is, so that --help, --version and a wrong option
    // need no display and touch no file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const vimo::ViewerCommandLine line = vimo::ParseViewerCommandLine(arguments);
    switch (line.action) {
    case vimo::ViewerCommandLine::Action::Help:
        Print(stdout, vimo::ViewerUsage());
        return 0;
    case vimo::ViewerCommandLine::Action::Version:
        Print(stdout, vimo::ViewerVersion() + QLatin1Char('\n'));
        return 0;
    case vimo::ViewerCommandLine::Action::UsageError:
        Print(stderr, QStringLiteral("vimoview: ") + line.error + QLatin1Char('\n'));
        Print(stderr, vimo::ViewerUsage());
        return 2;
    case vimo::ViewerCommandLine::Action::Run:
        break;
    }
    // Files are named from the folder the program was started in, which --user-folder leaves.
    QStringList files;
    for (const QString& file : line.files)
        files << QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    QString database = !line.database.isEmpty() ? line.database : qEnvironmentVariable("VIMO_DB");
    if (!database.isEmpty() && !vimo::pg::IsServerName(database))
        database = QDir::cleanPath(QFileInfo(database).absoluteFilePath());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vimoview"));
    // Lets the desktop match the window to the menu entry (and its icon) on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.vimoview"));
    QApplication::setApplicationVersion(QStringLiteral(VIMO_VERSION));
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(vimo::DrawProgramIcon(size)));
    QApplication::setWindowIcon(icon);
    // The window's design font; Liberation Sans has the metrics it was laid out with.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));

    // Before anything is built: the disk panes start in the working folder.
    if (line.userFolder) {
        QString error;
        if (!vimo::EnterUserFolder(&error)) {
            Print(stderr, QStringLiteral("vimoview: ") + error + QLatin1Char('\n'));
            vimo::QtUi().box(vimo::BoxStyle::Error, error, vimo::kProgramName);
            return 1;
        }
    }

    vimo::FormMain form;
    vimo::QtUi ui(&form);
    vimo::PreviewBox previewBox(form);
    vimo::ArchiveManager manager(ui, previewBox);
    vimo::SingleInstance lock;
    vimo::Shell shell(manager.state, manager.helpers, manager.db, form, lock);
    const auto binding = vimo::BindMainWindow(form, ui, previewBox, manager, shell);

    shell.SetDatabaseName(database);
    if (!shell.StartUp())
        return 1;
    // Other programs' changes to the database show within about two seconds.
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, &form,
                     [&manager] { manager.FollowOtherPrograms(); });
    follow.start(1000);

    std::unique_ptr<FirstShowWatch> watch;
    std::function<void()> openFiles = [&] {
        // A command started in the meantime holds the panes and the image slots: wait for it.
        if (manager.state.inCommand == 1) {
            QTimer::singleShot(100, &form, openFiles);
            return;
        }
        vimo::OpenStartFiles(manager, files);
    };
    // For the package test and the start-up benchmark: the time to a painted main window.
    if (qEnvironmentVariable("VIMOVIEW_QUIT_WHEN_SHOWN") == QLatin1String("1")) {
        watch = std::make_unique<FirstShowWatch>(form, [&] {
            int64_t ms = vimo::MillisecondsSinceProcessStart();
            if (ms < 0)
                ms = sinceMain.elapsed();
            std::fprintf(stderr, "shown after %lld ms\n", static_cast<long long>(ms));
            std::fflush(stderr);
            shell.QuitCommand();
        });
    } else if (!files.isEmpty()) {
        QTimer::singleShot(0, &form, openFiles);
    }
    return QApplication::exec();
}
