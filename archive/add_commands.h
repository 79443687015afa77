#pragma once
// "Add to Archive" and "Move to Archive": the graphic files selected in the file pane become
// members of the current archive, each with the file's bytes and a JPEG preview that fits
// the preview box. "Move" then deletes each disk file whose row was stored.

#include <QSet>
#include <QString>

#include <cstdint>

namespace vimo {

struct AppState;
class ArchiveDatabase;
class Catalogue;
class CommandHelpers;
class DiskPanes;
class ImageEngine;
class Preview;

// Texts the commands show.
inline const QString kNoArchiveYet = QStringLiteral("You haven't chosen an archive file yet!");
inline const QString kAddNoMemory =
    QStringLiteral("You don't have enough memory to perform this function!");
inline const QString kAddUnknownError = QStringLiteral("Unknown error!");
inline const QString kDuplicatesIntro =
    QStringLiteral("The following files were not added to the archive since duplicate names "
                   "were found inside the archive: ");

// NAME + " is an invalid graphic file!"
QString InvalidGraphicText(const QString& name);
// "The file 'NAME' could not be stored in the archive."
QString StoreFailureText(const QString& name);
// "The preview of 'NAME' could not be written to FOLDER"
QString PreviewWriteFailureText(const QString& name, const QString& folder);
// "The file 'NAME' was stored in the archive but could not be deleted."
QString MoveDeleteFailureText(const QString& name);

class AddCommands {
public:
    // Every part outlives the commands.
    AddCommands(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db, Catalogue& catalogue,
                ImageEngine& engine, Preview& preview, DiskPanes& panes)
        : state_(state), helpers_(helpers), db_(db), catalogue_(catalogue), engine_(engine),
          preview_(preview), panes_(panes) {}
    AddCommands(const AddCommands&) = delete;
    AddCommands& operator=(const AddCommands&) = delete;

    // menuAdd and menuMoveToArchive: refused with a message while no archive is chosen;
    // otherwise AddFilesToArchive under the in-command flag. A click that arrives while a
    // command runs (during its pending events) is dropped.
    void AddCommand() { Run(false); }
    void MoveCommand() { Run(true); }
    // The names the last add or move stored (case as in the folder); a name another program
    // stored first, or one refused, is not among them.
    const QSet<QString>& storedNames() const { return stored_; }

    // Stores each selected file of the file pane as a member of the current archive, in
    // list order; each row is committed before the next file is looked at. Names the
    // archive already holds (compared without regard to case) are skipped and listed in one
    // box at the end. With move set, a disk file is deleted only after its row was stored.
    void AddFilesToArchive(bool move);

private:
    QSet<QString> stored_;
    // Duplicate: another program stored a member of that name meanwhile.
    enum class Outcome { Stored, Skipped, Duplicate, EndCommand };

    void Run(bool move);
    // One file: load, preview, store, and for a move delete.
    Outcome AddOneFile(const QString& name, bool move);
    // Builds and stores the row; false (nothing stored) on any failure.
    bool StoreRow(const QString& name, const QString& path, const QString& previewPath,
                  qint64 previewLength);

    AppState& state_;
    CommandHelpers& helpers_;
    ArchiveDatabase& db_;
    Catalogue& catalogue_;
    ImageEngine& engine_;
    Preview& preview_;
    DiskPanes& panes_;
};

} // namespace vimo
