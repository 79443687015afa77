#pragma once
// "Add to Archive", "Move to Archive" and "Add Folder to Archive": picture files become
// members of the current archive, each with the file's bytes and a JPEG preview that fits
// the preview box. "Move" then deletes each disk file whose member was committed.
//
// The files go through a pipeline: worker threads read each file, prove it by decoding it
// and make its preview in memory (through the stateless imaging library, never the engine's
// slots), while this thread, the only one that stores, asks and shows, stores the finished
// ones in file order, several members a transaction.

#include "browser/picture_scan.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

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
// "The file 'NAME' was stored in the archive but could not be deleted."
QString MoveDeleteFailureText(const QString& name);
// "There are no pictures in FOLDER or the folders below it."
QString NoPicturesText(const QString& folder);

// How one run goes.
struct AddOptions {
    bool move = false;
    // A picture whose name the archive holds is stored under the first free numbered name
    // (IMG_0001~2.JPG), unless the member of that name, or one of its numbered twins, has
    // the same bytes: then it is already there and nothing is stored (a move then deletes
    // the disk file, whose bytes the archive holds).
    bool keepBoth = false;
    // Worker threads: 0 one per core; 1 none, every file handled on this thread alone.
    int jobs = 0;
};

// What one run did, counted by outcome. Every file handed to the run is counted once.
struct AddReport {
    bool moved = false; // the run was a move
    int added = 0;
    int64_t addedBytes = 0;
    int alreadyThere = 0; // the same bytes were stored already (keepBoth)
    int nameHeld = 0;     // the archive holds the name (without keepBoth): not added
    int damaged = 0;      // refused by its type's decoder
    int unreadable = 0;   // could not be opened or read
    int notStored = 0;    // the database refused the member
    int notDeleted = 0;   // moved: stored, but the disk file could not be deleted
    // Files not handled because the command ended at once (no memory for a preview).
    int notReached = 0;
    // The scan's counts, filled by the caller that scanned.
    int notPictures = 0;
    int unreadableFolders = 0;
    // The names stored, as they were stored (a twin's numbered name included).
    QStringList storedNames;
    // The given files (by path) that were neither stored nor already there.
    QStringList notAddedPaths;
};

// Where a run stands, for a progress line.
struct AddProgress {
    int done = 0;
    int total = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    double seconds = 0; // since the run began
};

// "120 of 3,000 files, 480 MB of 12.0 GB, 25.3 pictures a second, 1:55 left"; the rate and
// the time left are left out until a file is done.
QString FormatAddProgress(const AddProgress& progress);
// One line counting what was added and what was skipped, by reason:
// "Added 298 pictures (1.2 GB); skipped 3: 1 damaged, 2 not a picture."
QString FormatAddSummary(const AddReport& report);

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
    // menuAddFolder, "Add Folder to Archive": the pictures of the current disk folder and of
    // every folder below it, twins kept under numbered names, with the run's progress in the
    // status line and a summary box at the end. Refused like "Add" without an archive.
    void AddFolderCommand();

    // The same pipeline over any list of files (the command line's), under the in-command
    // flag, with the menu commands' boxes and refusals; its report. Without an archive the
    // refusal alone, and every file counts as not reached.
    AddReport AddFiles(const std::vector<PictureFile>& files, const AddOptions& options);

    // Called on this thread as the run goes: after each file and, while it waits for the
    // workers, a few times a second. Empty: nothing is called.
    void SetProgressObserver(std::function<void(const AddProgress&)> observer) {
        progressObserver_ = std::move(observer);
    }
    // The report of the last run.
    const AddReport& lastReport() const { return report_; }

    // Stores each selected file of the file pane as a member of the current archive, in
    // list order. Names the archive already holds (compared without regard to case) are
    // skipped and listed in one box at the end. With move set, a disk file is deleted only
    // after its member was committed.
    void AddFilesToArchive(bool move);

private:
    // Refuses without an archive; otherwise runs body under the in-command flag, unless a
    // command runs already. True when body ran.
    bool Guarded(const std::function<void()>& body);
    void Run(bool move);
    // The pipeline; the caller holds the in-command flag and has set the busy pointer.
    // progressInStatus: the status line carries the run's progress after each file's text.
    void RunFiles(const std::vector<PictureFile>& files, const AddOptions& options,
                  bool progressInStatus);
    // Builds and stores the row (the preview from memory, the file's bytes from the disk)
    // inside the open batch, if any; false (nothing stored) on any failure.
    bool StoreRow(const QString& name, const QString& path, const QByteArray& preview,
                  qint64 fileLength);

    AppState& state_;
    CommandHelpers& helpers_;
    ArchiveDatabase& db_;
    Catalogue& catalogue_;
    ImageEngine& engine_;
    Preview& preview_;
    DiskPanes& panes_;
    std::function<void(const AddProgress&)> progressObserver_;
    AddReport report_;
};

} // namespace vimo
