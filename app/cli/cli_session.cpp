#include "app/cli/cli_session.h"

#include "archive/password_hash.h"
#include "archive/pg_handles.h"

#include <QDir>
#include <QScopeGuard>

namespace vimo::cli {

namespace {

// A bound on the worker threads: beyond it they only take memory, and a mistyped count must
// not use up the system's threads.
constexpr int kMostJobs = 1024;

// A count of worker threads: decimal digits only, from 1 to kMostJobs.
std::optional<int> JobCount(const QString& word) {
    bool digits = !word.isEmpty();
    for (const QChar c : word)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const int count = digits ? word.toInt(&ok) : 0;
    if (!ok || count < 1 || count > kMostJobs)
        return std::nullopt;
    return count;
}

void TakeJobs(const QString& value, Words& words) {
    words.jobs = JobCount(value);
    if (!words.jobs && words.badValue.isEmpty())
        words.badValue =
            QStringLiteral("--jobs takes a number from 1 to %1, not: ").arg(kMostJobs) + value;
}

} // namespace

Words ParseWords(const QStringList& args, bool acceptTo, bool acceptAddFlags) {
    Words words;
    bool flagsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!flagsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            if (arg == QLatin1String("--"))
                flagsEnded = true;
            else if (arg == QLatin1String("--yes"))
                words.yes = true;
            else if (arg == QLatin1String("--no"))
                words.no = true;
            else if (arg == QLatin1String("--password-stdin"))
                words.passwordStdin = true;
            else if (acceptTo && arg == QLatin1String("--to") && i + 1 < args.size() && !words.to)
                words.to = args[++i];
            else if (acceptAddFlags && arg == QLatin1String("--recursive"))
                words.recursive = true;
            else if (acceptAddFlags && arg == QLatin1String("--keep-both"))
                words.keepBoth = true;
            else if (acceptAddFlags && arg == QLatin1String("--jobs") && i + 1 < args.size())
                TakeJobs(args[++i], words);
            else if (words.unknownOption.isEmpty())
                words.unknownOption = arg;
            continue;
        }
        words.arguments << arg;
    }
    return words;
}

int UsageError(CliContext& ctx, const QString& text) {
    ctx.err << "vimo: " << text << '\n';
    PrintUsage(ctx.err);
    return kUsage;
}

namespace {

// A shell shows no drive list: the one drive is the root, which holds every folder a command
// names, and the system's volumes (the mount table, labels) are never read.
std::vector<Volume> RootVolume() {
    return {Volume{QStringLiteral("/"), QString(), QByteArray()}};
}

} // namespace

// The panes read the current directory only when a command looks at it: a script may run
// vimo once per file in a folder of thousands.
Session::Session(CliContext& context)
    : ctx(context), manager(ui, previewBox, RootVolume, QString(), PaneListing::OnDemand) {
    manager.TakeStartValues();
}

bool Session::Open() {
    const QString path = ctx.databasePath;
    const QString shown = pg::ShownName(path);
    if (manager.db.OpenArchiveDatabase(path) != 0) {
        QString text = QStringLiteral("Can't open the Vimo database: ") + shown + QLatin1Char('.');
        if (pg::IsServerName(path))
            text += QLatin1Char(' ') + manager.db.LastError();
        manager.helpers.ShowError(text);
        return false;
    }
    // The check and the list read in one transaction: one lock of the file instead of one
    // per statement. Ended before any command of the session writes.
    const bool reading = manager.db.Execute(QStringLiteral("BEGIN"));
    const auto endReading = qScopeGuard([this, reading] {
        if (reading && manager.db.InTransaction())
            manager.db.Execute(QStringLiteral("COMMIT"));
    });
    if (manager.db.CheckSchema() != 0) {
        manager.helpers.ShowError(
            QStringLiteral("The database '") + shown +
            QStringLiteral("' in this directory is not a valid Vimo 2.0 database.  "
                           "Please replace it with the valid database."));
        return false;
    }
    manager.catalogue.FillArchiveList();
    return true;
}

bool Session::FindArchives(const QStringList& names, QList<int>& indexes) {
    bool all = true;
    for (const QString& name : names) {
        const int index = manager.catalogue.archiveList().indexOf(name);
        if (index < 0) {
            ui.refuse(QStringLiteral("vimo: there is no archive named '") + name +
                      QStringLiteral("'"));
            all = false;
        }
        // An unknown name still appends its -1, which keeps indexes in step with names and lets
        // one run report all the unknown names. Callers must test the result before using an
        // index.
        indexes << index;
    }
    return all;
}

bool Session::OpenArchiveNamed(const QString& name) {
    QList<int> indexes;
    if (!FindArchives({name}, indexes))
        return false;
    manager.catalogue.archiveList().setCurrent(indexes[0]);
    // The filler must be in place before OpenArchive, which may raise the password dialog while it
    // runs.
    AnswerFormGetFromInput();
    manager.catalogue.OpenArchive();
    return manager.state.currentArchiveName == name;
}

std::optional<QString> Session::ReadPassword() {
    QString line;
    if (!ctx.in.readLineInto(&line)) {
        ui.refuse(QStringLiteral("vimo: no password on standard input"));
        return std::nullopt;
    }
    if (line.size() > FormGetModel::kMaxLength) {
        WipeText(line);
        ui.refuse(QStringLiteral("vimo: a password has at most %1 characters")
                      .arg(FormGetModel::kMaxLength));
        return std::nullopt;
    }
    // An empty line is returned as an empty password; nullopt means that nothing usable was read.
    return line;
}

void Session::AnswerFormGetFromInput() {
    // The filler stays set after the first dialog, so a later password dialog reads the next input
    // line. Other dialogs are left untouched, and the Ui then closes them.
    ui.setDialogFiller([this](DialogModel& dialog) {
        auto* form = dynamic_cast<FormGetModel*>(&dialog);
        if (!form)
            return;
        std::optional<QString> password = ReadPassword();
        if (!password)
            return; // left open: the close box cancels it
        form->setTextPassword(*password);
        WipeText(*password);
        form->Ok();
    });
}

int Session::Finish(bool succeeded) {
    ctx.out.flush();
    return succeeded && !ui.errorShown() ? kSuccess : kFailure;
}

ImageSession::ImageSession(CliContext& context) : ctx(context) {
    // The start-up values the manager takes from its panes: the current directory, no drive
    // (the image commands use neither; the clock-seeded generator names temporary files).
    TakeStartValues(state, QDir::currentPath(), QString());
}

int ImageSession::Finish(bool succeeded) {
    ctx.out.flush();
    return succeeded && !ui.errorShown() ? kSuccess : kFailure;
}

} // namespace vimo::cli
