/*
 * Writes one archive's members to a text file, and marks the member lines that hold a searched
 * text. An export looks up the archive's number and password by name, asks for the key when there
 * is a password, builds the whole list in memory from one pass over the rows and then writes it in
 * blocks. The search works on the lines already in the catalogue's member list and borrows the
 * description dialog of the member commands for its input.
 */
#include "archive/list_export.h"

#include "archive/catalogue.h"
#include "archive/database.h"
#include "archive/member_commands.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QSaveFile>

#include <algorithm>
#include <optional>

namespace vimo {

namespace {

// The heading's second column starts here too, so a new width needs new spacing in ExportHeading.
constexpr qsizetype kNameColumn = 32;

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

QStringList ExportHeading(const QString& archiveName) {
    return {QStringLiteral("Contents of ") + archiveName + QLatin1Char(':'),
            QString(),
            QString(),
            QStringLiteral("Graphic                         Description"),
            QStringLiteral("============                    ==========="),
            QString()};
}

void AppendExportLine(QByteArray& out, QByteArrayView name, qint64 size, QByteArrayView description,
                      const QLocale& locale) {
    out += name;
    // Characters, not bytes: every byte of UTF-8 but a continuation byte starts one.
    qsizetype characters = 0;
    // A continuation byte has 10 as its top two bits. "café.jpg" is 9 bytes but 8 characters, so
    // it gets 24 spaces; counting bytes would put its description one column too far left.
    for (const char byte : name)
        characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    if (characters < kNameColumn)
        out.append(kNameColumn - characters, ' ');
    out += description;
    out += '(';
    out += FormatFileSize(size, locale).toUtf8();
    out += " bytes)\r\n";
}

QString ExportMemberLine(const QString& name, qint64 size, const QString& description,
                         const QLocale& locale) {
    QByteArray line;
    AppendExportLine(line, name.toUtf8(), size, description.toUtf8(), locale);
    // Takes off the CR LF that AppendExportLine ends with; the two must change together.
    line.chop(2);
    return QString::fromUtf8(line);
}

QString ExportFileName(const QString& archiveName) {
    return archiveName + QStringLiteral(".list");
}

// A zero character is refused as well, since the system's file calls end a name there.
bool ExportableName(const QString& archiveName) {
    return !archiveName.contains(QLatin1Char('/')) && !archiveName.contains(QChar(0)) &&
           archiveName != QLatin1String(".") && archiveName != QLatin1String("..");
}

QString SearchFoundText(int count, const QStringList& lines) {
    return QLatin1Char(' ') + QString::number(count) + QStringLiteral(" occurences were found: ") +
           lines.join(QLatin1Char(','));
}

QString SearchNotFoundText(const QString& loweredText) {
    return QLatin1Char('\'') + loweredText + QStringLiteral("' was not found!");
}

ArchiveListCommands::ArchiveListCommands(AppState& state, CommandHelpers& helpers,
                                         ArchiveDatabase& db, Catalogue& catalogue,
                                         MemberCommands& members)
    : state_(state), helpers_(helpers), db_(db), catalogue_(catalogue), members_(members) {}

bool ArchiveListCommands::ExportListCommand() {
    EntryList& archives = catalogue_.archiveList();
    if (archives.current() < 0)
        return false;
    const QString name = archives.text(archives.current());

    std::optional<int32_t> number;
    std::optional<QString> stored;
    db_.ForEachRow(QStringLiteral("SELECT Number, Password FROM Archives WHERE Name=?"), {name},
                   [&](const ResultRow& row) {
                       number = static_cast<int32_t>(row.Int64(0));
                       if (!row.Value(1).isNull())
                           stored = row.Text(1);
                   });
    if (!number)
        return false;
    // A protected archive's key is held for this export only, to open its descriptions.
    std::optional<ArchiveKey> key;
    // A Null password leaves stored unset, and no key is asked for. Without the key of a protected
    // archive the export ends before any file is touched.
    if (stored) {
        key = catalogue_.AskArchiveKey(*number, *stored);
        if (!key)
            return false;
    }

    InCommandScope scope(state_);
    // A name that cannot be a file name would write outside the working folder.
    if (!ExportableName(name)) {
        helpers_.ShowError(QStringLiteral("The archive name '") + name +
                           QStringLiteral("' cannot be used as a file name."));
        return false;
    }
    helpers_.BusyOn();
    // The lines are made in one pass over the rows, with no events let run, and written
    // out afterwards in blocks with events let run between them.
    const QLocale locale;
    QByteArray body;
    for (const QString& line : ExportHeading(name))
        body += (line + kLineEnd).toUtf8();
    const bool read = db_.ForEachRow(
        QStringLiteral("SELECT Name, FileSize, Description FROM Graphics "
                       "WHERE ArchiveNumber=? ORDER BY Name"),
        {*number}, [&](const ResultRow& row) {
            QByteArrayView description = row.Utf8(2);
            // Holds the bytes of the opened text: description is only a view and must stay valid
            // until the line is appended.
            QByteArray opened;
            if (key) {
                const QString memberName = row.Text(0);
                opened =
                    ShownDescription(&*key, memberName, QString::fromUtf8(description)).toUtf8();
                description = opened;
            }
            AppendExportLine(body, row.Utf8(0), row.Int64(1), description, locale);
        });

    // The list takes its name only when it is whole; an older list stays until then.
    const QString fileName = ExportFileName(name);
    QSaveFile file(fileName);
    // A failed read leaves written false, so the blocks and the commit are skipped and the
    // unfinished file is dropped with the QSaveFile.
    bool written = read && file.open(QIODevice::WriteOnly);
    EventPacer events(helpers_);
    constexpr qsizetype kBlock = 64 * 1024;
    // A body of 150,000 bytes goes out as 65,536, 65,536 and 18,928. A short write stops the loop.
    for (qsizetype at = 0; written && at < body.size(); at += kBlock) {
        events.Tick();
        const qsizetype size = std::min(kBlock, body.size() - at);
        written = file.write(body.constData() + at, size) == size;
    }
    written = written && file.commit();
    if (!written) {
        helpers_.ShowError(QStringLiteral("Couldn't write ") + fileName);
        return false;
    }
    helpers_.Box(BoxStyle::Plain, fileName + QStringLiteral(" was created!"));
    helpers_.BusyOff();
    return true;
}

void ArchiveListCommands::SearchCommand() {
    if (state_.inCommand == 1)
        return;
    if (state_.currentArchiveName.isEmpty()) {
        helpers_.ShowInformation(kSearchWithoutArchive);
        return;
    }
    FormDescModel& form = members_.formDesc();
    form.setCaption(kSearchCaption);
    form.setTextDesc(QString());
    form.setStopVisible(false);
    form.Show();
    helpers_.ui().showModal(form);
    // The close box counts as Cancel and the Stop button is hidden here, so going on means that OK
    // accepted the text. OK refuses an empty one, which would match every line.
    if (state_.lastResult == FormDescModel::kCancel)
        return;
    const QString text = form.textDesc().toLower();

    EntryList& list = catalogue_.memberList();
    QStringList found;
    for (int i = 0; i < list.count(); ++i) {
        // The whole line is compared, so the digits of a size or the words of a description match
        // as well as a name.
        const bool match = list.text(i).toLower().contains(text);
        // Also set for lines that do not match, which clears whatever was selected before the
        // search.
        list.setSelected(i, match);
        if (match)
            found << list.text(i);
    }
    if (!found.isEmpty())
        helpers_.Box(BoxStyle::Plain, SearchFoundText(static_cast<int>(found.size()), found));
    else
        helpers_.Box(BoxStyle::Plain, SearchNotFoundText(text));
}

} // namespace vimo
