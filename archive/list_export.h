#pragma once
// Two read-only services over the catalogue: "Export List" of the "Archive Commands" menu
// writes an archive's members to the text file NAME.list in the working folder, and the
// "Search" button selects the member lines of the current archive that hold a text.

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vimo {

struct AppState;
class ArchiveDatabase;
class Catalogue;
class CommandHelpers;
class MemberCommands;

inline const QString kSearchCaption = QStringLiteral("Search string");
inline const QString kSearchWithoutArchive = QStringLiteral(
    "This button is intended for use to search an archive for a particular text string.  "
    "This button is of no use until you choose an archive.");

// The heading lines of an exported list, each without its line end.
QStringList ExportHeading(const QString& archiveName);
// Appends one member's line of an exported list to out, in UTF-8 and with its CR LF: the
// name padded with spaces to 32 characters (a longer name is not cut and gets none), the
// description, and "(SIZE bytes)".
void AppendExportLine(QByteArray& out, QByteArrayView name, qint64 size, QByteArrayView description,
                      const QLocale& locale = QLocale());
// The same line as text, without its line end.
QString ExportMemberLine(const QString& name, qint64 size, const QString& description,
                         const QLocale& locale = QLocale());
// The file an archive's list is written to: NAME.list, in the working folder.
QString ExportFileName(const QString& archiveName);
// True when NAME.list names a file in the working folder: no "/" in the name, and neither
// "." nor "..".
bool ExportableName(const QString& archiveName);

// The texts of the search's result box.
QString SearchFoundText(int count, const QStringList& lines);
QString SearchNotFoundText(const QString& loweredText);

class ArchiveListCommands {
public:
    // Every part outlives the commands. The member list's formDesc is borrowed for the
    // search text.
    ArchiveListCommands(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db,
                        Catalogue& catalogue, MemberCommands& members);
    ArchiveListCommands(const ArchiveListCommands&) = delete;
    ArchiveListCommands& operator=(const ArchiveListCommands&) = delete;

    // "Export List": the archive under the cursor of the archive list, after its password
    // when it has one. Does not test the in-command flag (the menu may open in another
    // command's pauses), so it reads the database without a slot and gives the flag back as it
    // found it. The file is written under a new name and takes NAME.list
    // only when whole. True when the file was written.
    bool ExportListCommand();

    // "Search": asks for a text and selects the member lines that hold it, whatever the
    // case, deselecting the others; reports what was found. Nothing while a command runs.
    void SearchCommand();

private:
    AppState& state_;
    CommandHelpers& helpers_;
    ArchiveDatabase& db_;
    Catalogue& catalogue_;
    MemberCommands& members_;
};

} // namespace vimo
