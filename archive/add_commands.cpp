#include "archive/add_commands.h"

#include "archive/blob_transfer.h"
#include "archive/catalogue.h"
#include "archive/database.h"
#include "browser/disk_panes.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_engine.h"
#include "image/lib/imglib.h"
#include "image/preview.h"
#include "image/preview_workers.h"
#include "image/stored_preview.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace vimo {

namespace {

// A batch is committed after this many members, bytes or milliseconds, whichever comes first:
// few commits keep adding fast, and a batch held no longer than about a second does not
// starve other programs waiting for the database. A killed add loses at most one batch.
constexpr int kBatchMembers = 64;
constexpr int64_t kBatchBytes = 64 * 1024 * 1024;
constexpr int kBatchMilliseconds = 1000;
// How long the storing thread waits for a worker before letting events run again.
constexpr int kWaitSliceMs = 15;
// How often the progress observer hears from a run that waits.
constexpr int kProgressIntervalMs = 100;

struct HeldMember {
    QString name;
    int64_t size = 0;
};

// The names of the current archive, by their keys, read once at the start of a run and kept
// up to date with what the run stores; and the numbered twins of each name.
class HeldNames {
public:
    void Read(ArchiveDatabase& db, int32_t archiveNumber) {
        db.ForEachRow(QStringLiteral("SELECT Name, FileSize FROM Graphics WHERE ArchiveNumber=?"),
                      {archiveNumber}, [this](const ResultRow& row) {
                          if (!row.Value(0).isNull())
                              Add(row.Text(0), row.Int64(1));
                      });
    }
    bool Contains(const QString& name) const { return members_.contains(MemberNameKey(name)); }
    void Add(const QString& name, int64_t size) {
        const QString key = MemberNameKey(name);
        if (members_.contains(key))
            return;
        members_.insert(key, HeldMember{name, size});
        twins_[MemberNameKey(BaseName(name))].append(key);
    }
    // The held members named name or one of its numbered twins (NAME~2.EXT, ...).
    std::vector<HeldMember> TwinsOf(const QString& name) const {
        std::vector<HeldMember> found;
        for (const QString& key : twins_.value(MemberNameKey(BaseName(name))))
            found.push_back(members_.value(key));
        return found;
    }
    // The first numbered twin of name that the archive does not hold.
    QString FreeTwinName(const QString& name) const {
        for (int number = 2;; ++number) {
            const QString candidate = TwinName(name, number);
            if (!Contains(candidate))
                return candidate;
        }
    }

    // NAME~N.EXT for NAME.EXT (a name without a suffix takes the number at its end).
    static QString TwinName(const QString& name, int number) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString tail = QStringLiteral("~") + QString::number(number);
        if (dot <= 0)
            return name + tail;
        return name.left(dot) + tail + name.mid(dot);
    }
    // The name a numbered twin stands for: IMG_0001~2.JPG for IMG_0001.JPG; other names as
    // they are.
    static QString BaseName(const QString& name) {
        static const QRegularExpression numbered(QStringLiteral("^(.+)~([1-9][0-9]*)(\\.[^.]*)?$"));
        const QRegularExpressionMatch match = numbered.match(name);
        if (!match.hasMatch() || match.captured(2).toLongLong() < 2)
            return name;
        return match.captured(1) + match.captured(3);
    }

private:
    QHash<QString, HeldMember> members_;
    QHash<QString, QStringList> twins_;
};

// The members stored since the last commit, committed together. A disk file of a move is
// deleted only once its member's batch is committed.
class MemberBatch {
public:
    MemberBatch(ArchiveDatabase& db, CommandHelpers& helpers, AddReport& report,
                int32_t archiveNumber)
        : db_(db), helpers_(helpers), report_(report), archiveNumber_(archiveNumber) {}
    ~MemberBatch() { Close(); }
    MemberBatch(const MemberBatch&) = delete;
    MemberBatch& operator=(const MemberBatch&) = delete;

    // Before a member is stored: begins a batch when none is open. Where no transaction can
    // begin, each member is committed on its own, as its row is stored.
    void Open() {
        // A batch the engine rolled back by itself (a full disk does that) is over: its
        // members are reported before the next batch begins.
        if (open_ && !db_.InTransaction())
            Close();
        if (open_ || db_.InTransaction())
            return;
        open_ = db_.BeginTrans(ArchiveDatabase::Intent::Write);
        if (open_ && !db_.HoldArchiveForAdding(archiveNumber_)) {
            db_.Rollback();
            open_ = false;
        }
        if (open_)
            since_.start();
    }
    // A member was stored in the open batch (or committed, where none is open); movedPath,
    // when not empty, is the disk file to delete once it is committed.
    void Stored(const QString& name, const QString& movedPath, int64_t bytes) {
        members_.push_back(Member{name, movedPath, bytes});
        bytes_ += bytes;
        if (!open_)
            Close();
    }
    // After the same bytes were found in the archive: the disk file goes with the batch.
    void DeleteWithBatch(const QString& path) {
        members_.push_back(Member{QString(), path, 0});
        if (!open_)
            Close();
    }
    // True when the batch should be committed now.
    bool Due() const {
        return open_ && (static_cast<int>(members_.size()) >= kBatchMembers ||
                         bytes_ >= kBatchBytes || since_.elapsed() >= kBatchMilliseconds);
    }
    bool HasMembers() const { return !members_.empty(); }
    // Commits the batch, then deletes its moved files. A batch the database does not commit
    // is rolled back whole: each of its members is reported as not stored and its disk file
    // stays.
    void Close() {
        const bool committed = !open_ || (db_.InTransaction() && db_.CommitTrans());
        if (open_ && !committed)
            db_.Rollback();
        open_ = false;
        std::vector<Member> members = std::move(members_);
        members_.clear();
        bytes_ = 0;
        for (const Member& member : members) {
            if (!committed) {
                if (!member.name.isEmpty()) {
                    --report_.added;
                    report_.addedBytes -= member.bytes;
                    ++report_.notStored;
                    report_.storedNames.removeOne(member.name);
                    helpers_.ShowError(StoreFailureText(member.name));
                }
                continue;
            }
            if (!member.movedPath.isEmpty() && !QFile::remove(member.movedPath)) {
                ++report_.notDeleted;
                helpers_.ShowError(MoveDeleteFailureText(QFileInfo(member.movedPath).fileName()));
            }
        }
    }

private:
    struct Member {
        QString name; // empty: a file whose bytes the archive held already
        QString movedPath;
        int64_t bytes = 0;
    };
    ArchiveDatabase& db_;
    CommandHelpers& helpers_;
    AddReport& report_;
    int32_t archiveNumber_;
    bool open_ = false;
    QElapsedTimer since_;
    std::vector<Member> members_;
    int64_t bytes_ = 0;
};

// The held member among name's twins that has the bytes of the file, or nullopt.
std::optional<QString> TwinWithBytes(BlobTransfer& transfer, const HeldNames& held,
                                     const QString& name, const QString& path) {
    const int64_t size = QFileInfo(path).size();
    for (const HeldMember& twin : held.TwinsOf(name)) {
        if (twin.size == size && transfer.MemberHoldsFile(twin.name, path))
            return twin.name;
    }
    return std::nullopt;
}

QString Count(int64_t n) {
    return FormatFileSize(n, QLocale::c());
}

QString Bytes(int64_t bytes) {
    const auto scaled = [](double value, const char* unit) {
        return QString::number(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ') +
               QLatin1String(unit);
    };
    if (bytes >= 1000LL * 1000 * 1000)
        return scaled(bytes / 1e9, "GB");
    if (bytes >= 1000LL * 1000)
        return scaled(bytes / 1e6, "MB");
    if (bytes >= 1000)
        return scaled(bytes / 1e3, "KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

QString Duration(double seconds) {
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    const int64_t h = whole / 3600;
    const int64_t m = whole / 60 % 60;
    const int64_t s = whole % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QStringLiteral("%1:%2").arg(h).arg(mmss.rightJustified(5, QLatin1Char('0')))
                 : mmss;
}

} // namespace

QString InvalidGraphicText(const QString& name) {
    return name + QStringLiteral(" is an invalid graphic file!");
}

QString StoreFailureText(const QString& name) {
    return QStringLiteral("The file '%1' could not be stored in the archive.").arg(name);
}

QString MoveDeleteFailureText(const QString& name) {
    return QStringLiteral("The file '%1' was stored in the archive but could not be deleted.")
        .arg(name);
}

QString NoPicturesText(const QString& folder) {
    return QStringLiteral("There are no pictures in ") + folder +
           QStringLiteral(" or the folders below it.");
}

QString FormatAddProgress(const AddProgress& progress) {
    QString text = Count(progress.done) + QStringLiteral(" of ") + Count(progress.total) +
                   QLatin1String(progress.total == 1 ? " file" : " files");
    if (progress.bytesTotal > 0)
        text += QStringLiteral(", ") + Bytes(progress.bytesDone) + QStringLiteral(" of ") +
                Bytes(progress.bytesTotal);
    if (progress.done > 0 && progress.seconds > 0) {
        const double rate = progress.done / progress.seconds;
        text += QStringLiteral(", ") + QString::number(rate, 'f', 1) +
                QStringLiteral(" pictures a second");
        if (progress.done < progress.total)
            text += QStringLiteral(", ") + Duration((progress.total - progress.done) / rate) +
                    QStringLiteral(" left");
    }
    return text;
}

QString FormatAddSummary(const AddReport& report) {
    QString text = (report.moved ? QStringLiteral("Moved ") : QStringLiteral("Added ")) +
                   Count(report.added) +
                   QLatin1String(report.added == 1 ? " picture" : " pictures");
    if (report.added > 0)
        text += QStringLiteral(" (") + Bytes(report.addedBytes) + QLatin1Char(')');
    const std::pair<int, const char*> reasons[] = {
        {report.alreadyThere, "already there"},
        {report.nameHeld, "with a name the archive holds"},
        {report.damaged, "damaged"},
        {report.unreadable, "unreadable"},
        {report.notStored, "not stored"},
        {report.notPictures, "not a picture"},
        {report.unreadableFolders, "in folders that cannot be read"},
        {report.notReached, "not reached"},
    };
    QStringList parts;
    int skipped = 0;
    for (const auto& [count, reason] : reasons) {
        if (count <= 0)
            continue;
        // A folder that cannot be read holds an unknown number of files: it is named, not
        // counted among the skipped files.
        if (reason == reasons[6].second) {
            parts << Count(count) + QLatin1String(count == 1 ? " folder" : " folders") +
                         QStringLiteral(" not read");
            continue;
        }
        skipped += count;
        parts << Count(count) + QLatin1Char(' ') + QLatin1String(reason);
    }
    if (!parts.isEmpty())
        text += QStringLiteral("; skipped ") + Count(skipped) + QStringLiteral(": ") +
                parts.join(QStringLiteral(", "));
    if (report.notDeleted > 0)
        text += QStringLiteral("; ") + Count(report.notDeleted) +
                QStringLiteral(" stored but not deleted");
    return text + QLatin1Char('.');
}

bool AddCommands::Guarded(const std::function<void()>& body) {
    if (state_.currentArchiveName.isEmpty()) {
        helpers_.ShowError(kNoArchiveYet);
        return false;
    }
    // The file pane's menu can open during the pending events of a running command; a
    // second run would reuse slot 0 and the batch under the first.
    CommandGuard guard(state_);
    if (!guard.active())
        return false;
    body();
    return true;
}

void AddCommands::Run(bool move) {
    Guarded([&] { AddFilesToArchive(move); });
}

void AddCommands::AddFilesToArchive(bool move) {
    report_ = AddReport{};
    report_.moved = move;
    helpers_.BusyOn();
    // The pane does not follow folder changes while a command runs, so the names taken now
    // stay the ones shown.
    const QStringList names = panes_.filePane().SelectedNames();
    for (int i = 0; i < names.size(); ++i)
        helpers_.PendingEvents();
    if (names.isEmpty()) {
        helpers_.BusyOff();
        return;
    }
    std::vector<PictureFile> files;
    files.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) {
        const QString path = state_.currentFolder + name;
        files.push_back(PictureFile{path, name, QFileInfo(path).size()});
    }
    AddOptions options;
    options.move = move;
    RunFiles(files, options, false);
}

AddReport AddCommands::AddFiles(const std::vector<PictureFile>& files, const AddOptions& options) {
    report_ = AddReport{};
    const bool ran = Guarded([&] {
        helpers_.BusyOn();
        if (files.empty())
            helpers_.BusyOff();
        else
            RunFiles(files, options, false);
    });
    if (!ran) {
        report_.notReached = static_cast<int>(files.size());
        for (const PictureFile& file : files)
            report_.notAddedPaths << file.path;
    }
    report_.moved = options.move;
    return report_;
}

void AddCommands::AddFolderCommand() {
    Guarded([this] {
        report_ = AddReport{};
        helpers_.BusyOn();
        const QString folder = state_.currentFolder;
        helpers_.SetStatus(QStringLiteral("Looking for pictures in ") + folder +
                           QStringLiteral("..."));
        PictureScan scan;
        ScanFolder(folder, true, scan, [this] { helpers_.PendingEvents(); });
        if (scan.files.empty()) {
            helpers_.SetStatus(QString());
            helpers_.BusyOff();
            helpers_.ShowInformation(NoPicturesText(folder));
            return;
        }
        AddOptions options;
        // A collection's dated folders repeat their file names: each picture is kept.
        options.keepBoth = true;
        RunFiles(scan.files, options, true);
        report_.notPictures = scan.notPictures;
        report_.unreadableFolders = static_cast<int>(scan.unreadableFolders.size());
        if (report_.notReached == 0)
            helpers_.ShowInformation(FormatAddSummary(report_));
    });
}

void AddCommands::RunFiles(const std::vector<PictureFile>& files, const AddOptions& options,
                           bool progressInStatus) {
    report_.moved = options.move;
    const int n = static_cast<int>(files.size());
    QElapsedTimer clock;
    clock.start();
    AddProgress progress;
    progress.total = n;
    for (const PictureFile& file : files)
        progress.bytesTotal += std::max<int64_t>(file.size, 0);
    QElapsedTimer lastReported;
    lastReported.start();
    const auto report = [&](bool always) {
        if (!always && lastReported.elapsed() < kProgressIntervalMs)
            return;
        lastReported.restart();
        progress.seconds = clock.elapsed() / 1000.0;
        if (progressObserver_)
            progressObserver_(progress);
    };
    const QString verb = options.move ? QStringLiteral("Moving ") : QStringLiteral("Adding ");

    HeldNames held;
    held.Read(db_, state_.currentArchiveNumber);
    BlobTransfer transfer(state_, helpers_, db_);
    PreviewWorkers workers(options.jobs, engine_.routines());
    MemberBatch batch(db_, helpers_, report_, state_.currentArchiveNumber);

    // What is known of a file before it is decoded: its name is held (so it is not decoded at
    // all), or its bytes are in the archive already.
    enum class Plan { Decode, NameHeld, AlreadyThere };
    std::vector<Plan> plans(static_cast<size_t>(n), Plan::Decode);
    int dispatched = 0;
    const auto dispatch = [&] {
        while (dispatched < n && !workers.Full()) {
            const PictureFile& file = files[static_cast<size_t>(dispatched)];
            Plan& plan = plans[static_cast<size_t>(dispatched)];
            if (held.Contains(file.name)) {
                if (!options.keepBoth)
                    plan = Plan::NameHeld;
                else if (TwinWithBytes(transfer, held, file.name, file.path))
                    plan = Plan::AlreadyThere;
            }
            if (plan == Plan::Decode)
                workers.Submit(file.path, file.name);
            ++dispatched;
        }
    };
    // Ends the command at once, as its first failures do: only the progress panel is hidden.
    const auto endAtOnce = [&](int k, const QString& message) {
        batch.Close();
        helpers_.ShowError(message);
        helpers_.HideProgress();
        report_.notReached += n - k;
        for (int i = k; i < n; ++i)
            report_.notAddedPaths << files[static_cast<size_t>(i)].path;
        engine_.FreeWorkImage();
        engine_.FreeUndoImage();
        helpers_.BusyOff();
    };

    QStringList duplicates;
    for (int k = 0; k < n; ++k) {
        const PictureFile& file = files[static_cast<size_t>(k)];
        dispatch();
        helpers_.PendingEvents();
        helpers_.ShowProgress(100.0 * (k + 1) / n);
        const QString status = verb + file.name + QStringLiteral("...");
        helpers_.SetStatus(
            progressInStatus ? status + QLatin1Char(' ') + FormatAddProgress(progress) : status);
        const auto done = [&] {
            ++progress.done;
            progress.bytesDone += std::max<int64_t>(file.size, 0);
            report(true);
        };
        const Plan plan = plans[static_cast<size_t>(k)];
        if (plan == Plan::NameHeld) {
            duplicates << file.name;
            ++report_.nameHeld;
            report_.notAddedPaths << file.path;
            done();
            continue;
        }
        if (plan == Plan::AlreadyThere) {
            ++report_.alreadyThere;
            if (options.move)
                batch.DeleteWithBatch(file.path);
            done();
            continue;
        }

        std::optional<StoredPreviewJpeg> made;
        while (!(made = workers.TakeNext(kWaitSliceMs))) {
            helpers_.PendingEvents();
            if (batch.Due())
                batch.Close();
            report(false);
        }

        // The name is tested first, as it always was: a file whose name the archive holds is
        // not looked at, whatever its content.
        QString name = file.name;
        if (held.Contains(name)) {
            if (!options.keepBoth) {
                duplicates << name;
                ++report_.nameHeld;
                report_.notAddedPaths << file.path;
                done();
                continue;
            }
            if (TwinWithBytes(transfer, held, name, file.path)) {
                ++report_.alreadyThere;
                if (options.move)
                    batch.DeleteWithBatch(file.path);
                done();
                continue;
            }
        }

        switch (made->outcome) {
        case StoredPreviewJpeg::Outcome::Made:
            break;
        case StoredPreviewJpeg::Outcome::NotLoaded:
            // Nothing is held for a person to answer: the batch so far is committed first.
            batch.Close();
            if (!made->allocationMessage.isEmpty())
                helpers_.ShowError(made->allocationMessage);
            helpers_.ShowError(InvalidGraphicText(file.name));
            ++(made->code == imglib::kCantOpen ? report_.unreadable : report_.damaged);
            report_.notAddedPaths << file.path;
            done();
            continue;
        case StoredPreviewJpeg::Outcome::NoMemory:
            endAtOnce(k, kAddNoMemory);
            return;
        case StoredPreviewJpeg::Outcome::NotFitted:
        case StoredPreviewJpeg::Outcome::NotResized:
        case StoredPreviewJpeg::Outcome::NotWritten:
            endAtOnce(k, kAddUnknownError);
            return;
        }

        // A name another program stores meanwhile is lost to it; with keepBoth the next free
        // number is tried.
        bool stored = false;
        bool lost = false;
        for (int attempt = 0; attempt < 3 && !stored; ++attempt) {
            if (held.Contains(name))
                name = held.FreeTwinName(file.name);
            batch.Open();
            const qint64 fileLength = QFileInfo(file.path).size();
            stored = StoreRow(name, file.path, made->jpeg, fileLength);
            if (stored) {
                held.Add(name, fileLength);
                ++report_.added;
                report_.addedBytes += fileLength;
                report_.storedNames << name;
                batch.Stored(name, options.move ? file.path : QString(), fileLength);
                break;
            }
            lost = db_.HoldsMemberName(state_.currentArchiveNumber, name);
            if (!lost || !options.keepBoth)
                break;
            held.Add(name, -1);
        }
        if (!stored) {
            report_.notAddedPaths << file.path;
            if (lost) {
                duplicates << name;
                ++report_.nameHeld;
            } else {
                batch.Close();
                ++report_.notStored;
                helpers_.ShowError(StoreFailureText(file.name));
            }
        }
        if (batch.Due())
            batch.Close();
        done();
    }
    batch.Close();

    helpers_.SetStatus(QString());
    helpers_.HideProgress();
    catalogue_.ListMembers();
    state_.previewLoaded = false;
    preview_.ClearPreviewBox();
    engine_.FreeWorkImage();
    engine_.FreeUndoImage();
    helpers_.BusyOff();
    if (!duplicates.isEmpty()) {
        helpers_.ShowInformation(kDuplicatesIntro + duplicates.join(QStringLiteral(", ")));
        helpers_.PendingEvents();
    }
    panes_.RefreshFilePane();
}

bool AddCommands::StoreRow(const QString& name, const QString& path, const QByteArray& preview,
                           qint64 fileLength) {
    constexpr qint64 kLargest = std::numeric_limits<int32_t>::max();
    const qint64 previewLength = preview.size();
    if (previewLength <= 0 || previewLength > kLargest || fileLength < 0 || fileLength > kLargest)
        return false;

    db_.OpenSlot(QStringLiteral("Graphics"), 0);
    Recordset* rs = db_.Slot(0);
    if (!rs || !rs->AddNew())
        return false;
    // Small columns first, then the preview, then the file: see Recordset::ReserveLong.
    // The transfers let events run, so the slot is looked up again after them.
    BlobTransfer transfer(state_, helpers_, db_);
    // Every member added to a protected archive is sealed, with the key held at the start.
    std::optional<ArchiveKey> key;
    if (const ArchiveKey* held = db_.KeyOf(state_.currentArchiveNumber))
        key = *held;
    const ArchiveKey* seal = key ? &*key : nullptr;
    // The name's key goes in its own column where the table has one: its unique index lets
    // only one of two programs adding the name at once store it. A table without one is
    // looked through again inside the row's transaction, which holds a file's write lock.
    const bool keyed = rs->FieldPosition(QStringLiteral("NameKey")) >= 0;
    bool stored =
        (keyed || !db_.HoldsMemberName(state_.currentArchiveNumber, name)) &&
        db_.SetField(QStringLiteral("ArchiveNumber"), state_.currentArchiveNumber, 0) &&
        db_.SetField(QStringLiteral("Name"), name, 0) &&
        (!keyed || db_.SetField(QStringLiteral("NameKey"), MemberNameKey(name), 0)) &&
        db_.SetField(QStringLiteral("FileSize"), static_cast<int32_t>(fileLength), 0) &&
        db_.SetField(QStringLiteral("PreviewSize"), static_cast<int32_t>(previewLength), 0) &&
        transfer.AppendBytesToColumn(preview, true, 0, seal, name) &&
        transfer.AppendFileToColumn(path, static_cast<int32_t>(fileLength), false, 0, seal, name);
    rs = db_.Slot(0);
    stored = stored && rs && rs->Update();
    if (!stored && rs && rs->EditMode() != Recordset::Mode::None)
        rs->CancelUpdate();
    db_.CloseSlot(0);
    return stored;
}

} // namespace vimo
