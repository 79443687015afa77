#include "app/cli/member_cli.h"

#include "app/cli/cli_session.h"
#include "archive/add_commands.h"
#include "archive/blob_transfer.h"
#include "archive/form_desc_model.h"
#include "archive/member_commands.h"
#include "browser/disk_panes.h"
#include "browser/file_helpers.h"
#include "browser/picture_scan.h"
#include "image/image_engine.h"
#include "image/preview.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <map>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vimo::cli {

namespace {

// One program run of the member commands, over the archive manager's parts.
class MemberSession {
public:
    explicit MemberSession(CliContext& ctx) : session(ctx) {}

    // Opens the database and makes the archive current; false after saying why.
    bool Open(const QString& archive) {
        return session.Open() && session.OpenArchiveNamed(archive);
    }

    // The names of the member list's entries, in list order.
    QStringList MemberNames() {
        QStringList names;
        for (int i = 0; i < m.catalogue.memberList().count(); ++i)
            names << m.members.ParseMemberLine(i).name;
        return names;
    }

    // Selects the named members (refusing names the archive does not hold) and makes the
    // first of them current. The names found, in the order given.
    QStringList SelectMembers(const QStringList& wanted, const QString& archive) {
        const QStringList names = MemberNames();
        EntryList& list = m.catalogue.memberList();
        list.clearSelection();
        QStringList found;
        for (const QString& name : wanted) {
            const int index = static_cast<int>(names.indexOf(name));
            if (index < 0) {
                session.ui.refuse(QStringLiteral("vimo: there is no member named '") + name +
                                  QStringLiteral("' in '") + archive + QLatin1Char('\''));
                continue;
            }
            if (found.contains(name))
                continue;
            if (found.isEmpty())
                list.setCurrent(index);
            list.setSelected(index, true);
            found << name;
        }
        return found;
    }

    // Says which named things a command left undone; true when none.
    bool ReportUndone(const QString& what, const QStringList& undone) {
        if (undone.isEmpty())
            return true;
        session.ui.refuse(QStringLiteral("vimo: not ") + what + QStringLiteral(": ") +
                          undone.join(QStringLiteral(", ")));
        return false;
    }

    Session session;
    ManagerLogic& m = session.manager;
};

// Checks the words every member subcommand shares; an error text, or empty when fine.
QString WordsError(const Words& words, const char* name, qsizetype least, qsizetype most,
                   bool answers) {
    if (!words.unknownOption.isEmpty())
        return QStringLiteral("unknown option or missing value: ") + words.unknownOption;
    if (!words.badValue.isEmpty())
        return words.badValue;
    if (words.passwordStdin)
        return QStringLiteral("a protected archive's password is always read from standard input");
    if (words.arguments.size() < least || (most > 0 && words.arguments.size() > most))
        return QLatin1String(name) + QStringLiteral(": wrong number of arguments");
    if (!answers && (words.yes || words.no))
        return QLatin1String(name) + QStringLiteral(" asks no questions");
    if (words.yes && words.no)
        return QLatin1String(name) + QStringLiteral(" takes --yes or --no, not both");
    return QString();
}

// The progress line of a run: on a terminal's standard error only, redrawn in place at most
// ten times a second, and cleared before anything else is printed.
class ProgressLine {
public:
    explicit ProgressLine(QTextStream& err) : err_(err), terminal_(::isatty(STDERR_FILENO) == 1) {}

    void Show(const AddProgress& progress) {
        if (!terminal_ || (clock_.isValid() && clock_.elapsed() < kRedrawMs))
            return;
        clock_.start();
        QString text = FormatAddProgress(progress);
        // A line wider than the terminal would wrap, and "\r" would then redraw only its end.
        winsize size{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
            text.truncate(size.ws_col - 1);
        err_ << '\r' << text << "\033[K";
        err_.flush();
        drawn_ = true;
    }

    void Clear() {
        if (!drawn_)
            return;
        err_ << "\r\033[K";
        err_.flush();
        drawn_ = false;
    }

private:
    static constexpr qint64 kRedrawMs = 100;
    QTextStream& err_;
    bool terminal_;
    bool drawn_ = false;
    QElapsedTimer clock_;
};

// The files a command line names, each path expanded in place: a file is itself, a folder
// brings its pictures (with recursive, those of the whole tree).
struct NamedFiles {
    std::vector<PictureFile> files;
    int refused = 0; // named files that are missing or not pictures
    int notPictures = 0;
    QStringList unreadableFolders;
};

NamedFiles ExpandPaths(ConsoleUi& ui, const QStringList& paths, bool recursive) {
    NamedFiles named;
    // A file named twice, or named and also found in a folder, goes once.
    QSet<QString> seen;
    const auto take = [&](PictureFile file) {
        QString key = QFileInfo(file.path).canonicalFilePath();
        if (key.isEmpty()) // gone meanwhile: the run will say so
            key = file.path;
        if (!seen.contains(key)) {
            seen.insert(key);
            named.files.push_back(std::move(file));
        }
    };
    for (const QString& given : paths) {
        const QFileInfo info(given);
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        if (info.isDir()) {
            PictureScan scan;
            ScanFolder(path, recursive, scan);
            named.notPictures += scan.notPictures;
            named.unreadableFolders << scan.unreadableFolders;
            for (PictureFile& file : scan.files)
                take(std::move(file));
        } else if (IsListedPicture(path)) {
            take({path, info.fileName(), info.size()});
        } else {
            ++named.refused;
            ui.refuse(info.exists()
                          ? QStringLiteral("vimo: not a BMP, GIF, JPG, PCX, TGA, TIF, PNG, WebP, "
                                           "HEIC, HEIF or AVIF file: ") +
                                given
                          : QStringLiteral("vimo: no such file: ") + given);
        }
    }
    return named;
}

int AddOrMove(CliContext& ctx, const QStringList& args, bool move) {
    const char* name = move ? "move" : "add";
    const Words words = ParseWords(args, false, true);
    if (const QString error = WordsError(words, name, 2, 0, true); !error.isEmpty())
        return UsageError(ctx, error);
    const QString archive = words.arguments[0];

    MemberSession s(ctx);
    if (!s.Open(archive))
        return s.session.Finish(false);
    s.session.ui.setAnswer(words.yes ? AnswerYes : AnswerNo);

    const NamedFiles named = ExpandPaths(s.session.ui, words.arguments.mid(1), words.recursive);
    for (const QString& folder : named.unreadableFolders)
        s.session.ui.refuse(QStringLiteral("vimo: cannot read the folder ") + folder);

    // One run over everything named, the progress line kept clear of the boxes it shows.
    AddOptions options;
    options.move = move;
    options.keepBoth = words.keepBoth;
    options.jobs = words.jobs.value_or(0);
    ProgressLine line(ctx.err);
    s.session.ui.setBeforeBox([&line] { line.Clear(); });
    s.m.adder.SetProgressObserver([&line](const AddProgress& progress) { line.Show(progress); });
    AddReport report = s.m.adder.AddFiles(named.files, options);
    line.Clear();
    s.m.adder.SetProgressObserver({});
    s.session.ui.setBeforeBox({});

    report.notPictures = named.notPictures;
    report.unreadableFolders = static_cast<int>(named.unreadableFolders.size());
    QStringList notAdded;
    for (const QString& path : report.notAddedPaths)
        notAdded << QFileInfo(path).fileName();
    notAdded.sort();
    notAdded.removeDuplicates();
    const bool reported = s.ReportUndone(QStringLiteral("added"), notAdded);
    ctx.out.flush();
    ctx.err << FormatAddSummary(report) << '\n';
    ctx.err.flush();

    // Pictures found in the folders count; their other files do not.
    const bool all = reported && named.refused == 0 && named.unreadableFolders.isEmpty() &&
                     report.notDeleted == 0 &&
                     report.added + report.alreadyThere == static_cast<int>(named.files.size());
    return s.session.Finish(all);
}

// The identity of whatever is at a path (device and inode), or nullopt when nothing is.
std::optional<std::pair<dev_t, ino_t>> EntryAt(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

} // namespace

int AddFilesCommand(CliContext& ctx, const QStringList& args) {
    return AddOrMove(ctx, args, false);
}

int MoveFilesCommand(CliContext& ctx, const QStringList& args) {
    return AddOrMove(ctx, args, true);
}

int ExtractMembersCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args, true);
    if (const QString error = WordsError(words, "extract", 2, 0, true); !error.isEmpty())
        return UsageError(ctx, error);
    const QString archive = words.arguments[0];

    MemberSession s(ctx);
    if (!s.Open(archive))
        return s.session.Finish(false);
    if (words.to && !s.m.panes.SetFolderPanePath(*words.to)) {
        s.session.ui.refuse(QStringLiteral("vimo: cannot list the folder ") + *words.to);
        return s.session.Finish(false);
    }
    const QStringList names = s.SelectMembers(words.arguments.mid(1), archive);
    if (names.isEmpty())
        return s.session.Finish(false);

    // A member counts as extracted when its name now stands in the folder as a new entry:
    // where nothing was, or replacing what was there.
    std::map<QString, std::optional<std::pair<dev_t, ino_t>>> before;
    for (const QString& name : names)
        before[name] = EntryAt(s.m.state.currentFolder + name);
    s.session.ui.setAnswer(words.yes ? AnswerYes : AnswerNo);
    s.m.members.ExtractCommand();

    QStringList notExtracted;
    for (const QString& name : names) {
        const auto now =
            IsSafeMemberName(name) ? EntryAt(s.m.state.currentFolder + name) : std::nullopt;
        if (!now || now == before[name])
            notExtracted << name;
    }
    return s.session.Finish(s.ReportUndone(QStringLiteral("extracted"), notExtracted));
}

int DeleteMembersCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (const QString error = WordsError(words, "delete", 2, 0, true); !error.isEmpty())
        return UsageError(ctx, error);
    const QString archive = words.arguments[0];

    MemberSession s(ctx);
    if (!s.Open(archive))
        return s.session.Finish(false);
    const QStringList names = s.SelectMembers(words.arguments.mid(1), archive);
    if (names.isEmpty())
        return s.session.Finish(false);
    s.session.ui.setAnswer(words.yes ? AnswerYes : AnswerNo);
    s.m.members.DeleteMenuCommand();

    const QStringList left = s.MemberNames();
    QStringList notDeleted;
    for (const QString& name : names)
        if (left.contains(name))
            notDeleted << name;
    return s.session.Finish(s.ReportUndone(QStringLiteral("deleted"), notDeleted));
}

int DescribeMemberCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (const QString error = WordsError(words, "describe", 3, 3, false); !error.isEmpty())
        return UsageError(ctx, error);
    const QString archive = words.arguments[0];
    const QString text = words.arguments[2];

    MemberSession s(ctx);
    if (!s.Open(archive))
        return s.session.Finish(false);
    const QStringList names = s.SelectMembers({words.arguments[1]}, archive);
    if (names.isEmpty())
        return s.session.Finish(false);

    // The text is typed into the dialog and OK pressed; a text OK refuses leaves the dialog
    // open, and its close box then skips the member.
    s.session.ui.setDialogFiller([&text](DialogModel& dialog) {
        if (auto* form = dynamic_cast<FormDescModel*>(&dialog)) {
            form->setTextDesc(text);
            form->Ok();
        }
    });
    s.m.members.DescribeCommand();

    const int index = s.m.catalogue.memberList().current();
    const bool described = index >= 0 && s.m.members.ParseMemberLine(index).description == text;
    return s.session.Finish(
        s.ReportUndone(QStringLiteral("described"), described ? QStringList() : names));
}

int ShowInfoMembersCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (const QString error = WordsError(words, "show-info", 2, 0, false); !error.isEmpty())
        return UsageError(ctx, error);
    const QString archive = words.arguments[0];
    const QStringList wanted = words.arguments.mid(1);

    MemberSession s(ctx);
    if (!s.Open(archive))
        return s.session.Finish(false);
    const QStringList found = s.SelectMembers(wanted, archive);
    bool all = found.size() == QSet<QString>(wanted.begin(), wanted.end()).size();
    // In list order, as the member list's "Show Info" goes.
    EntryList& list = s.m.catalogue.memberList();
    for (const int index : list.selectedIndexes()) {
        const QString name = s.m.members.ParseMemberLine(index).name;
        // The fetch reads only a name's file-name part; any other name would bring another
        // member.
        if (FileNamePart(name) != name) {
            s.m.helpers.ShowError(QStringLiteral("Invalid member name: ") + name);
            all = false;
            continue;
        }
        QString error;
        const auto lines = s.m.memberViewer.DescribeMember(name, error);
        if (!lines) {
            s.m.helpers.ShowError(error);
            all = false;
            continue;
        }
        ctx.out << lines->ConsoleText() << '\n';
        ctx.out.flush();
    }
    return s.session.Finish(all);
}

int PreviewMemberCommand(CliContext& ctx, const QStringList& args) {
    const Words words = ParseWords(args);
    if (const QString error = WordsError(words, "preview", 3, 3, false); !error.isEmpty())
        return UsageError(ctx, error);
    const QString archive = words.arguments[0];
    const QString member = words.arguments[1];
    const QString out = words.arguments[2];

    MemberSession s(ctx);
    if (!s.Open(archive) || s.SelectMembers({member}, archive).isEmpty())
        return s.session.Finish(false);
    // The fetch reads only a name's file-name part; any other name would bring another
    // member's preview.
    if (FileNamePart(member) != member) {
        s.m.helpers.ShowError(QStringLiteral("Invalid member name: ") + member);
        return s.session.Finish(false);
    }
    const QFileInfo target(out);
    if (target.isDir()) {
        s.session.ui.refuse(QStringLiteral("vimo: ") + out + QStringLiteral(" is a folder"));
        return s.session.Finish(false);
    }

    // The preview comes out into a new file beside OUT and takes its name in one rename,
    // so OUT is either what it was or the whole preview.
    const FetchResult fetched = BlobTransfer(s.m.state, s.m.helpers, s.m.db)
                                    .FetchMemberPreview(member, target.absolutePath() + '/');
    if (!fetched.ok()) {
        s.m.helpers.ShowError(fetched.error);
        return s.session.Finish(false);
    }
    if (::rename(QFile::encodeName(fetched.path).constData(), QFile::encodeName(out).constData()) !=
        0) {
        QFile::remove(fetched.path);
        s.session.ui.refuse(QStringLiteral("vimo: cannot write ") + out);
        return s.session.Finish(false);
    }
    return s.session.Finish(true);
}

} // namespace vimo::cli
