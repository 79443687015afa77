// The file pane's "Move" and the member list's "Preview", driven as the program drives them
// (the archive manager's parts over a Ui that presses the dialogs' buttons):
//
//   disk_commands_bench move SOURCE TARGET
//       selects every file of the folder SOURCE in the file pane and moves them into the
//       folder TARGET through formMove; prints "command_ms N", the time from OK to the end
//   disk_commands_bench preview DB ARCHIVE MEMBER RUNS
//       opens ARCHIVE of the database DB, selects MEMBER and runs "Preview" RUNS times;
//       prints "open_ms N" (database and member list) and "preview_ms N" (the median)
//
//   disk_commands_bench compact DB
//       "Compact Database" of DB, the question answered Yes; prints "command_ms N", the time
//       from the answer to the end of the compaction, and "busy_timeout_ms N", how long every
//       connection waits for a file another holds locked
//   disk_commands_bench export DB ARCHIVE RUNS
//       "Export List" of ARCHIVE RUNS times (ARCHIVE.list in the working folder); prints
//       "export_ms N", the median
//   disk_commands_bench search DB ARCHIVE TEXT RUNS
//       opens ARCHIVE and runs "Search" for TEXT RUNS times; prints "search_ms N", the
//       median, and the last result message
//
// An error box is printed on standard error and makes the exit code 1.

#include "app/shell/archive_manager.h"
#include "archive/form_desc_model.h"
#include "archive/sqlite_handles.h"
#include "core/dialog_model.h"
#include "core/ui.h"
#include "image/preview_picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace vimo;

class BenchUi : public Ui {
public:
    int box(BoxStyle style, const QString& text, const QString& caption) override {
        lastBox = text;
        if (style == BoxStyle::Question)
            return answer;
        if (style != BoxStyle::Error && style != BoxStyle::Overwrite)
            return AnswerNo;
        std::fprintf(stderr, "disk_commands_bench: box %s: %s\n", qPrintable(caption),
                     qPrintable(text));
        failed = true;
        return AnswerNo;
    }
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    void showModal(DialogModel& dialog) override {
        if (press)
            press(dialog);
        if (dialog.shown())
            dialog.CloseBox();
    }
    // No file dialog is answered: each is cancelled.
    QString fileDialog(FileDialogMode, const QString& preset, const QString&) override {
        return preset;
    }
    void busy(bool) override {}
    void status(const QString&) override {}
    void progress(std::optional<double>) override {}
    void beep() override {}
    void pendingEvents() override { QCoreApplication::processEvents(); }
    void printerSetup() override {}
    QPagedPaintDevice* printDevice(const QSizeF&, const QString&) override { return nullptr; }

    std::function<void(DialogModel&)> press;
    bool failed = false;
    QString lastBox;
    int answer = AnswerNo; // of every question
};

class NoPreviewBox : public PreviewView {
public:
    int32_t showPreview(const imglib::ImageDescriptor& image) override {
        int32_t code = imglib::kOk;
        drawn = !PreviewPicture(image, code).isNull();
        return code;
    }
    void clearPreview() override { drawn = false; }
    void setFrameSize(int32_t, int32_t) override {}
    bool drawn = false;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs `run` RUNS times and gives the median time in milliseconds; nullopt as soon as a run
// fails.
std::optional<double> MedianMs(int runs, const std::function<bool()>& run) {
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < runs; ++i) {
        clock.start();
        if (!run())
            return std::nullopt;
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return Median(times);
}

int MoveAll(const QString& source, const QString& target) {
    BenchUi ui;
    NoPreviewBox box;
    ArchiveManager m(ui, box, SystemVolumes, source);
    m.TakeStartValues();
    FilePane& files = m.panes.filePaneForSelection();
    QStringList names;
    for (const FileEntry& entry : files.entries())
        names << entry.name;
    files.SelectNames(names);

    QElapsedTimer clock;
    ui.press = [&](DialogModel& dialog) {
        auto* form = dynamic_cast<FormMoveModel*>(&dialog);
        if (!form || !form->SetFolderPanePath(target))
            return;
        clock.start();
        form->Ok();
    };
    m.fileCommands.MoveCommand();
    if (!clock.isValid())
        return 1;
    std::printf("command_ms %.1f\n", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    std::printf("files %lld\n", static_cast<long long>(names.size()));
    return ui.failed ? 1 : 0;
}

// Opens the database and makes the archive current (the member list filled); false after
// saying why.
bool OpenArchive(ArchiveManager& m, const QString& db, const QString& archive) {
    if (m.db.OpenArchiveDatabase(db) != 0 || m.db.CheckSchema() != 0) {
        std::fprintf(stderr, "disk_commands_bench: cannot open %s\n", qPrintable(db));
        return false;
    }
    m.catalogue.FillArchiveList();
    const int archiveIndex = m.catalogue.archiveList().indexOf(archive);
    if (archiveIndex < 0) {
        std::fprintf(stderr, "disk_commands_bench: no archive %s\n", qPrintable(archive));
        return false;
    }
    m.catalogue.archiveList().setCurrent(archiveIndex);
    m.catalogue.OpenArchive();
    return m.state.currentArchiveName == archive;
}

int ExportList(const QString& db, const QString& archive, int runs) {
    BenchUi ui;
    NoPreviewBox box;
    ArchiveManager m(ui, box, SystemVolumes, QDir::currentPath());
    m.TakeStartValues();
    if (!OpenArchive(m, db, archive))
        return 1;
    const auto ms =
        MedianMs(runs, [&] { return m.listCommands.ExportListCommand() && !ui.failed; });
    if (!ms)
        return 1;
    std::printf("export_ms %.3f\n", *ms);
    return 0;
}

int Search(const QString& db, const QString& archive, const QString& text, int runs) {
    BenchUi ui;
    NoPreviewBox box;
    ArchiveManager m(ui, box, SystemVolumes, QDir::currentPath());
    m.TakeStartValues();
    if (!OpenArchive(m, db, archive))
        return 1;
    ui.press = [&](DialogModel& dialog) {
        if (auto* form = dynamic_cast<FormDescModel*>(&dialog)) {
            form->setTextDesc(text);
            form->Ok();
        }
    };
    const auto ms = MedianMs(runs, [&] {
        m.listCommands.SearchCommand();
        return !ui.failed;
    });
    if (!ms)
        return 1;
    std::printf("search_ms %.3f\n", *ms);
    std::printf("message %s\n", qPrintable(ui.lastBox.left(60)));
    return 0;
}

int Compact(const QString& db) {
    BenchUi ui;
    NoPreviewBox box;
    ArchiveManager m(ui, box, SystemVolumes, QDir::currentPath());
    m.TakeStartValues();
    if (m.db.OpenArchiveDatabase(db) != 0)
        return 1;
    ui.answer = AnswerYes;
    QElapsedTimer clock;
    clock.start();
    m.databaseCommands.CompactDatabase();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (ui.failed || !m.db.IsOpen())
        return 1;
    std::printf("command_ms %.1f\n", ms);
    std::printf("busy_timeout_ms %d\n", sql::kBusyTimeoutMs);
    return 0;
}

int PreviewMember(const QString& db, const QString& archive, const QString& member, int runs) {
    BenchUi ui;
    NoPreviewBox box;
    // The temporary preview files go into the working folder.
    ArchiveManager m(ui, box, SystemVolumes, QDir::currentPath());
    m.TakeStartValues();
    QElapsedTimer clock;
    clock.start();
    if (!OpenArchive(m, db, archive))
        return 1;
    const double openMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    EntryList& list = m.catalogue.memberList();
    int index = -1;
    for (int i = 0; i < list.count() && index < 0; ++i)
        if (m.members.ParseMemberLine(i).name == member)
            index = i;
    if (index < 0) {
        std::fprintf(stderr, "disk_commands_bench: no member %s\n", qPrintable(member));
        return 1;
    }
    list.setCurrent(index);
    list.setSelected(index, true);

    const auto ms = MedianMs(runs, [&] {
        box.drawn = false;
        m.memberViewer.PreviewCommand();
        return box.drawn && !ui.failed;
    });
    if (!ms)
        return 1;
    std::printf("members %d\n", list.count());
    std::printf("open_ms %.2f\n", openMs);
    std::printf("preview_ms %.3f\n", *ms);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == "move")
        return MoveAll(args[2], args[3]);
    if (args.size() == 3 && args[1] == "compact")
        return Compact(args[2]);
    if (args.size() == 5 && args[1] == "export")
        return ExportList(args[2], args[3], std::max(1, args[4].toInt()));
    if (args.size() == 6 && args[1] == "search")
        return Search(args[2], args[3], args[4], std::max(1, args[5].toInt()));
    if (args.size() == 6 && args[1] == "preview")
        return PreviewMember(args[2], args[3], args[4], std::max(1, args[5].toInt()));
    std::fprintf(stderr, "usage: disk_commands_bench move SOURCE TARGET\n"
                         "       disk_commands_bench preview DB ARCHIVE MEMBER RUNS\n"
                         "       disk_commands_bench compact DB\n"
                         "       disk_commands_bench export DB ARCHIVE RUNS\n"
                         "       disk_commands_bench search DB ARCHIVE TEXT RUNS\n");
    return 2;
}
