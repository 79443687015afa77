// Chunked transfer between the long columns of Graphics rows and disk files, and the
// temporary names the fetched bytes land under.

#include "archive/archive_keys.h"
#include "archive/blob_transfer.h"
#include "archive/database.h"
#include "core/command_helpers.h"
#include "db_test_util.h"
#include "tests/support/scripted_ui.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <csignal>
#include <sys/resource.h>
#include <vector>

namespace vimo::testing {
namespace {

struct LadderCase {
    int64_t size;
    std::vector<int32_t> chunks;
};

const LadderCase kLadderCases[] = {
    {0, {}},
    {2, {1, 1}},
    {5, {3, 1, 1}},
    {6, {3, 3}},
    {233, {117, 58, 58}},
    {30000, {30000}},
    {29999, {15000, 7500, 3750, 1875, 937, 937}},
    {100000, {30000, 30000, 30000, 7500, 1875, 468, 117, 29, 7, 3, 1}},
};

std::vector<int32_t> ChunksOf(int64_t size) {
    std::vector<int32_t> chunks;
    while (const int32_t chunk = ChunkSize(size)) {
        chunks.push_back(chunk);
        size -= chunk;
    }
    return chunks;
}

TEST(ChunkLadderTest, EachChunkIsTheLargestRungThatFits) {
    for (const LadderCase& c : kLadderCases)
        EXPECT_EQ(ChunksOf(c.size), c.chunks) << c.size << " bytes";
    EXPECT_EQ(ChunkSize(-5), 0);
    EXPECT_EQ(ChunkSize(int64_t{1} << 40), 30000);
    // No value needs more than its whole 30000s plus 15 chunks.
    EXPECT_EQ(ChunksOf(29994).size(), 15u);
}

class BlobTransferTest : public TempFolder {
protected:
    void SetUp() override {
        dbPath_ = Path("vimo20.mdb");
        QString error;
        ASSERT_TRUE(CreateEmptyDatabase(dbPath_, &error)) << error.toStdString();
        ASSERT_EQ(db_.OpenArchiveDatabase(dbPath_), 0);
        ASSERT_TRUE(QDir(dir_.path()).mkdir("out"));
        out_ = Path("out") + "/";
        state_.currentArchiveNumber = 3;
        state_.random.seed(20261213);
    }
    void TearDown() override { EXPECT_TRUE(ui_.answers.empty()) << "unused answers"; }

    QStringList OutEntries() const {
        return QDir(out_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot);
    }
    static QByteArray Contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Adds a member the way new rows are built: small columns, then the preview, then the
    // file, each from a disk file. False when a step fails (the row is then not stored).
    bool Store(int archive, const QString& name, const QByteArray& file,
               const QByteArray& preview) {
        WriteFile("file.src", file);
        WriteFile("preview.src", preview);
        db_.OpenSlot("Graphics", 0);
        Recordset* rs = db_.Slot(0);
        return rs && rs->AddNew() && db_.SetField("ArchiveNumber", archive, 0) &&
               db_.SetField("Name", name, 0) &&
               db_.SetField("FileSize", static_cast<int>(file.size()), 0) &&
               db_.SetField("PreviewSize", static_cast<int>(preview.size()), 0) &&
               transfer_.AppendFileToColumn(Path("preview.src"), preview.size(), true, 0) &&
               transfer_.AppendFileToColumn(Path("file.src"), file.size(), false, 0) &&
               db_.Slot(0)->Update();
    }
    // A row put in place directly, with a stored value that need not match its size column.
    void InsertRaw(const QString& name, int fileSize, const QVariant& fileStuff) {
        ASSERT_TRUE(db_.Execute("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, "
                                "PreviewSize, FileStuff) VALUES (3, ?, ?, 0, ?)",
                                {name, fileSize, fileStuff}));
    }
    // The name MakeTempPath draws first from the generator as it stands now.
    QString FirstDrawnName() const {
        QRandomGenerator copy = state_.random;
        QString letters;
        for (int i = 0; i < 8; ++i)
            letters += QChar(u'A' + static_cast<int>(25.0 * copy.generateDouble()));
        return letters;
    }

    QString dbPath_;
    QString out_;
    ScriptedUi ui_;
    AppState state_;
    CommandHelpers helpers_{state_, ui_};
    ArchiveDatabase db_;
    BlobTransfer transfer_{state_, helpers_, db_};
};

// Every value moves in the ladder's chunks, with events before each chunk and once at the
// end, and comes back byte-identical from both long columns.
TEST_F(BlobTransferTest, ValuesMoveInLadderChunksAndComeBackIdentical) {
    for (const LadderCase& c : kLadderCases) {
        SCOPED_TRACE(c.size);
        const QString name = QString("m%1.gif").arg(c.size);
        const QByteArray file = Pattern(static_cast<int>(c.size));
        const QByteArray preview = Pattern(static_cast<int>(c.size) / 3, 5);

        ui_.pendingEventCalls = 0;
        ASSERT_TRUE(Store(3, name, file, preview));
        EXPECT_EQ(ui_.pendingEventCalls,
                  static_cast<int>(ChunksOf(preview.size()).size() + c.chunks.size() + 2));

        // At each pause the new file has grown by one more chunk; the first pause is the
        // temporary name's, before the file exists.
        std::vector<qint64> seen;
        for (size_t i = 0; i < c.chunks.size() + 2; ++i)
            ui_.injectedEvents.push_back([&] {
                const QStringList entries = OutEntries();
                seen.push_back(entries.isEmpty() ? -1 : QFileInfo(out_ + entries[0]).size());
            });
        const FetchResult fetched = transfer_.FetchMemberFile(name, out_);
        ASSERT_TRUE(fetched.ok()) << fetched.error.toStdString();
        EXPECT_TRUE(ui_.injectedEvents.empty()) << "fewer pauses than chunks";
        ui_.injectedEvents.clear();
        std::vector<qint64> expected = {-1, 0};
        for (int32_t chunk : c.chunks)
            expected.push_back(expected.back() + chunk);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(Contents(fetched.path), file);
        ASSERT_TRUE(QFile::remove(fetched.path));

        const FetchResult previewFile = transfer_.FetchMemberPreview(name, out_);
        ASSERT_TRUE(previewFile.ok()) << previewFile.error.toStdString();
        EXPECT_EQ(Contents(previewFile.path), preview);
        ASSERT_TRUE(QFile::remove(previewFile.path));
    }
}

TEST_F(BlobTransferTest, LargeRandomValueComesBackIdentical) {
    QByteArray file(1 << 20, Qt::Uninitialized);
    QRandomGenerator(99).fillRange(reinterpret_cast<quint32*>(file.data()), file.size() / 4);
    file.chop(7); // not a whole number of chunks
    ASSERT_TRUE(Store(3, "big.tif", file, Pattern(4000)));
    const FetchResult fetched = transfer_.FetchMemberFile("big.tif", out_);
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(Contents(fetched.path), file);
}

// Only the name part counts, only the current archive is looked in, and each fetch makes a
// file of its own.
TEST_F(BlobTransferTest, FetchesFromTheCurrentArchiveIntoNewFiles) {
    ASSERT_TRUE(Store(3, "cat.gif", Pattern(5000, 1), Pattern(100)));
    ASSERT_TRUE(Store(4, "cat.gif", Pattern(7000, 2), Pattern(100)));

    const FetchResult first = transfer_.FetchMemberFile("/home/me/pics/cat.gif", out_);
    const FetchResult second = transfer_.FetchMemberFile("C:\\PICS\\cat.gif", out_);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ(Contents(first.path), Pattern(5000, 1));
    EXPECT_EQ(Contents(second.path), Pattern(5000, 1));
    EXPECT_EQ(OutEntries().size(), 2);
    // Slot 0 is left on the member's row.
    EXPECT_EQ(db_.FieldLong("FileSize", 0), 5000);

    state_.currentArchiveNumber = 4;
    const FetchResult other = transfer_.FetchMemberFile("cat.gif", out_);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(Contents(other.path), Pattern(7000, 2));
}

// A fetch that cannot deliver every byte the size column counts leaves no file behind and
// says why; the database is not left locked against other connections.
TEST_F(BlobTransferTest, FailedFetchesLeaveNoFile) {
    InsertRaw("short.gif", 100000, Pattern(60000));
    InsertRaw("null.gif", 10, QVariant());
    InsertRaw("empty.gif", 0, QVariant());
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"short.gif", "The member 'short.gif' could not be read from the archive."},
        {"null.gif", "The member 'null.gif' could not be read from the archive."},
        {"absent.gif", "The member 'absent.gif' was not found in the archive."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FetchResult result = transfer_.FetchMemberFile(c.name, out_);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.path.isEmpty());
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(OutEntries(), QStringList());
        RunSql(dbPath_, "UPDATE Graphics SET Description = 'written' WHERE Name = 'empty.gif'");
    }
    // A size of 0 with no stored value at all is an empty file.
    const FetchResult empty = transfer_.FetchMemberFile("empty.gif", out_);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(QFileInfo(empty.path).size(), 0);
    EXPECT_TRUE(ui_.boxes.empty()) << "the caller shows the error";
}

TEST_F(BlobTransferTest, DiskWriteFailureLeavesNoFile) {
    ASSERT_TRUE(Store(3, "cat.gif", Pattern(100000), QByteArray()));
    // A file size limit makes the disk refuse the copy part-way.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const FetchResult result = transfer_.FetchMemberFile("cat.gif", out_);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, "The member 'cat.gif' could not be written to " + out_);
    EXPECT_EQ(OutEntries(), QStringList());
}

TEST_F(BlobTransferTest, AppendStoresTheFirstCountBytesOrFails) {
    const QByteArray bytes = Pattern(1000);
    WriteFile("src.bmp", bytes);
    auto addRow = [&](int size) {
        db_.OpenSlot("Graphics", 0);
        return db_.Slot(0)->AddNew() && db_.SetField("ArchiveNumber", 3, 0) &&
               db_.SetField("Name", "a.bmp", 0) && db_.SetField("FileSize", size, 0) &&
               db_.SetField("PreviewSize", 0, 0);
    };

    // A count beyond the file's end, or a missing file: the row cannot be stored.
    ASSERT_TRUE(addRow(1001));
    EXPECT_FALSE(transfer_.AppendFileToColumn(Path("src.bmp"), 1001, false, 0));
    EXPECT_FALSE(db_.Slot(0)->Update());
    ASSERT_TRUE(addRow(10));
    EXPECT_FALSE(transfer_.AppendFileToColumn(Path("missing.bmp"), 10, false, 0));
    db_.Slot(0)->CancelUpdate();
    EXPECT_EQ(QueryText(dbPath_, "SELECT count(*) FROM Graphics"), "0");

    ASSERT_TRUE(addRow(600));
    ASSERT_TRUE(transfer_.AppendFileToColumn(Path("src.bmp"), 600, false, 0));
    ASSERT_TRUE(db_.Slot(0)->Update());
    const FetchResult fetched = transfer_.FetchMemberFile("a.bmp", out_);
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(Contents(fetched.path), bytes.left(600));
}

// Names are the folder and eight letters A to Y from the program's generator; the test
// file made for each is gone again.
// A preview made in memory is stored through the same ladder as a file, sealed or not, and a
// member is compared with a disk file without writing anything.
TEST_F(BlobTransferTest, BytesFromMemoryAreStoredAndMembersComparedWithFiles) {
    const QByteArray file = Pattern(70001, 3);
    const QByteArray preview = Pattern(4099, 11);
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        const QString name = sealed ? "sealed.jpg" : "plain.jpg";
        std::optional<ArchiveKey> key;
        if (sealed) {
            key = ArchiveKey{3, keys::DataKey::Random(), keys::NewRecordId()};
            db_.SetArchiveKey(*key);
        }
        WriteFile("file.src", file);
        db_.OpenSlot("Graphics", 0);
        Recordset* rs = db_.Slot(0);
        ui_.pendingEventCalls = 0;
        ASSERT_TRUE(rs && rs->AddNew() && db_.SetField("ArchiveNumber", 3, 0) &&
                    db_.SetField("Name", name, 0) &&
                    db_.SetField("FileSize", static_cast<int>(file.size()), 0) &&
                    db_.SetField("PreviewSize", static_cast<int>(preview.size()), 0) &&
                    transfer_.AppendBytesToColumn(preview, true, 0, key ? &*key : nullptr, name) &&
                    transfer_.AppendFileToColumn(Path("file.src"), file.size(), false, 0,
                                                 key ? &*key : nullptr, name) &&
                    db_.Slot(0)->Update());
        // Events run before each of the preview's chunks, as they do for a file's.
        EXPECT_EQ(ui_.pendingEventCalls, static_cast<int>(ChunksOf(preview.size()).size() +
                                                          ChunksOf(file.size()).size() + 2));
        const FetchResult fetched = transfer_.FetchMemberPreview(name, out_);
        ASSERT_TRUE(fetched.ok()) << fetched.error.toStdString();
        EXPECT_EQ(Contents(fetched.path), preview);
        QFile::remove(fetched.path);

        // Compared chunk by chunk: the same bytes, one byte changed, one byte more or less.
        QByteArray changed = file;
        changed[69999] = char(changed[69999] ^ 1);
        const std::pair<QByteArray, bool> cases[] = {
            {file, true}, {changed, false}, {file + "x", false}, {file.left(70000), false}};
        for (const auto& [bytes, same] : cases) {
            WriteFile("disk.jpg", bytes);
            EXPECT_EQ(transfer_.MemberHoldsFile(name, Path("disk.jpg")), same) << bytes.size();
        }
        EXPECT_FALSE(transfer_.MemberHoldsFile("missing.jpg", Path("file.src")));
        EXPECT_FALSE(transfer_.MemberHoldsFile(name, Path("no such file")));
        EXPECT_TRUE(OutEntries().isEmpty()) << "a comparison writes nothing";
    }
}

TEST_F(BlobTransferTest, TempNamesAreEightLettersFromAToY) {
    const QRegularExpression shape("^[A-Y]{8}$");
    const QString expectedFirst = FirstDrawnName();
    QSet<QChar> letters;
    for (int i = 0; i < 500; ++i) {
        const std::optional<QString> path = transfer_.MakeTempPath(out_);
        ASSERT_TRUE(path);
        ASSERT_TRUE(path->startsWith(out_));
        const QString name = path->mid(out_.size());
        if (i == 0) {
            EXPECT_EQ(name, expectedFirst);
        }
        ASSERT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
        for (QChar letter : name)
            letters.insert(letter);
    }
    EXPECT_EQ(letters.size(), 25) << "every letter from A to Y is drawn";
    EXPECT_EQ(OutEntries(), QStringList());
    EXPECT_EQ(ui_.pendingEventCalls, 500);
}

// A drawn name that belongs to a file is asked about with the full path: No keeps the file
// and the fetch goes on under another name; Yes deletes it and the name is used.
TEST_F(BlobTransferTest, ExistingNameIsAskedAbout) {
    ASSERT_TRUE(Store(3, "cat.gif", Pattern(3000), QByteArray()));
    const QString taken = out_ + FirstDrawnName();
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    ui_.answers = {AnswerNo};
    const FetchResult fetched = transfer_.FetchMemberFile("cat.gif", out_);
    ASSERT_TRUE(fetched.ok());
    EXPECT_NE(fetched.path, taken);
    EXPECT_EQ(Contents(fetched.path), Pattern(3000));
    EXPECT_EQ(Contents(taken), "keep me");
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Overwrite);
    EXPECT_EQ(ui_.boxes[0].text, "'" + taken + "' exists.  Do you want to overwrite it?");
    EXPECT_EQ(ui_.beeps, 1);

    state_.random.seed(20261213);
    ui_.answers = {AnswerYes};
    EXPECT_EQ(transfer_.MakeTempPath(out_), taken);
    EXPECT_FALSE(QFileInfo::exists(taken));
}

// A folder in which nothing can be created: the drawing gives up after 1000 names.
TEST_F(BlobTransferTest, GivesUpWhereNoFileCanBeMade) {
    WriteFile("file.txt", "x");
    const QString folder = Path("file.txt") + "/";
    EXPECT_EQ(transfer_.MakeTempPath(folder), std::nullopt);
    EXPECT_EQ(ui_.pendingEventCalls, 1000);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(TempFileFailureText(folder), "Cannot create a temporary file in " + folder);

    ASSERT_TRUE(Store(3, "cat.gif", Pattern(10), QByteArray()));
    EXPECT_EQ(transfer_.FetchMemberFile("cat.gif", folder).error, TempFileFailureText(folder));
}

// Peak memory in kilobytes.
long PeakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(BlobTransferTest, LargeValueMovesInBoundedMemory) {
    constexpr int kBlock = 1 << 20;
    constexpr int kBlocks = 50;
    QCryptographicHash written(QCryptographicHash::Sha256);
    {
        QFile file(Path("huge.tif"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < kBlocks; ++i) {
            const QByteArray block = Pattern(kBlock, i);
            written.addData(block);
            ASSERT_EQ(file.write(block), kBlock);
        }
    }
    const long before = PeakRssKb();
    db_.OpenSlot("Graphics", 0);
    ASSERT_TRUE(db_.Slot(0)->AddNew() && db_.SetField("ArchiveNumber", 3, 0) &&
                db_.SetField("Name", "huge.tif", 0) &&
                db_.SetField("FileSize", kBlock * kBlocks, 0) && db_.SetField("PreviewSize", 0, 0));
    ASSERT_TRUE(transfer_.AppendFileToColumn(Path("huge.tif"), kBlock * kBlocks, false, 0));
    ASSERT_TRUE(db_.Slot(0)->Update());
    const FetchResult fetched = transfer_.FetchMemberFile("huge.tif", out_);
    const long growthKb = PeakRssKb() - before;
    ASSERT_TRUE(fetched.ok());

    QFile copy(fetched.path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QCryptographicHash read(QCryptographicHash::Sha256);
    ASSERT_TRUE(read.addData(&copy));
    EXPECT_EQ(copy.size(), qint64{kBlock} * kBlocks);
    EXPECT_EQ(read.result(), written.result());
    EXPECT_LT(growthKb, 16 * 1024) << "a 50 MB value must not be held in memory";
}

} // namespace
} // namespace vimo::testing
