// Long columns: storing a value in chunks into a new row and reading stretches of it back.

#include "archive/database.h"
#include "db_test_util.h"

#include <QFileInfo>
#include <algorithm>

namespace vimo::testing {
namespace {

// The chunk sizes in which 100000 bytes move.
const int kLadder100000[] = {30000, 30000, 30000, 7500, 1875, 468, 117, 29, 7, 3, 1};

// Gives each test a database file with empty tables and one ArchiveDatabase open on it. The tests
// work through slot 0: AddMember leaves its recordset there, and ReadBack reads from whichever row
// the slot stands on, so a test opens its query before reading. Results are also checked through
// QueryText, whose separate connection sees only what has been committed.
class LongColumnTest : public TempFolder {
protected:
    void SetUp() override {
        // The tables are created through a connection that is closed again before db_ opens the
        // file.
        RunSql(Path("vimo20.mdb"), kSchema);
        ASSERT_EQ(db_.OpenArchiveDatabase(Path("vimo20.mdb")), 0);
    }
    // Adds a member whose preview and file are stored chunk by chunk, the way members are
    // added: small columns first, then the preview, then the file.
    bool AddMember(const QString& name, const QByteArray& file, const QByteArray& preview,
                   const std::vector<int>& chunks) {
        db_.OpenSlot("Graphics", 0);
        Recordset* rs = db_.Slot(0);
        // The conditions run from left to right and stop at the first failure. The order matters,
        // because small columns are refused once a long value has been started.
        if (!rs || !rs->AddNew() || !db_.SetField("ArchiveNumber", 1, 0) ||
            !db_.SetField("Name", name, 0) ||
            !db_.SetField("FileSize", static_cast<int>(file.size()), 0) ||
            !db_.SetField("PreviewSize", static_cast<int>(preview.size()), 0) ||
            !rs->ReserveLong("PreviewStuff", preview.size()) ||
            !rs->AppendChunk("PreviewStuff", preview) || !rs->ReserveLong("FileStuff", file.size()))
            return false;
        // The chunks must add up to the size of the file: a smaller sum makes Update refuse the
        // row, and a larger one would slice past the end of the array.
        qsizetype offset = 0;
        for (int chunk : chunks) {
            if (!rs->AppendChunk("FileStuff", QByteArrayView(file).sliced(offset, chunk)))
                return false;
            offset += chunk;
        }
        return rs->Update();
    }
    QByteArray ReadBack(const QString& column, const std::vector<int>& chunks) {
        QByteArray all, chunk;
        qint64 offset = 0;
        for (int size : chunks) {
            if (!db_.Slot(0)->ReadChunk(column, offset, size, chunk))
                return "<read failed>";
            all += chunk;
            offset += size;
        }
        return all;
    }
    int Members() { return QueryText(Path("vimo20.mdb"), "SELECT count(*) FROM Graphics").toInt(); }

    ArchiveDatabase db_;
};

TEST_F(LongColumnTest, ChunksWrittenComeBackIdentical) {
    const QByteArray file = Pattern(100000);
    const QByteArray preview = Pattern(5000, 3);
    // The steps add up to the full value: 90000 + 7500 + 1875 + 468 + 117 + 29 + 7 + 3 + 1 =
    // 100000.
    const std::vector<int> ladder(std::begin(kLadder100000), std::end(kLadder100000));
    ASSERT_TRUE(AddMember("cat.gif", file, preview, ladder));

    // The rowid has to be among the columns, because ReadChunk finds the stored value through it.
    db_.OpenSlot("SELECT rowid, FileSize FROM Graphics WHERE ArchiveNumber = ? AND Name = ?", 0,
                 {1, "cat.gif"});
    ASSERT_EQ(db_.FieldLong("FileSize", 0), 100000);
    EXPECT_EQ(ReadBack("FileStuff", ladder), file);
    // The preview was stored in one piece and is read in three, 3750 + 937 + 313 = 5000, so
    // reading need not follow the chunks of the writing.
    EXPECT_EQ(ReadBack("PreviewStuff", {3750, 937, 313}), preview);
    EXPECT_EQ(db_.Slot(0)->LongLength("FileStuff"), 100000);

    // The stored bytes as another connection sees them.
    EXPECT_EQ(QueryText(Path("vimo20.mdb"), "SELECT hex(FileStuff) FROM Graphics"),
              QString::fromLatin1(file.toHex().toUpper()));
}

TEST_F(LongColumnTest, ReadsOutsideTheStoredValueFail) {
    ASSERT_TRUE(AddMember("a.bmp", Pattern(10), QByteArray(), {10}));
    db_.OpenSlot("SELECT rowid, FileSize FROM Graphics", 0);
    QByteArray chunk = "stale";
    // The value has 10 bytes, and a read of 2 from offset 9 would end at 11. It fails as a whole
    // instead of returning the one byte there is, and the old content of chunk is cleared.
    EXPECT_FALSE(db_.Slot(0)->ReadChunk("FileStuff", 9, 2, chunk));
    EXPECT_TRUE(chunk.isEmpty());
    // Even a read of nothing fails beyond the end, whereas offset 10, exactly the end, is accepted
    // below.
    EXPECT_FALSE(db_.Slot(0)->ReadChunk("FileStuff", 11, 0, chunk));
    EXPECT_FALSE(db_.Slot(0)->ReadChunk("FileStuff", -1, 1, chunk));
    EXPECT_FALSE(db_.Slot(0)->ReadChunk("NoSuchColumn", 0, 1, chunk));
    EXPECT_TRUE(db_.Slot(0)->ReadChunk("FileStuff", 10, 0, chunk));
    EXPECT_TRUE(db_.Slot(0)->ReadChunk("FileStuff", 9, 1, chunk));
    EXPECT_EQ(chunk, Pattern(10).right(1));
    // A preview of 0 bytes is an empty value, not Null: reading nothing from it works.
    EXPECT_TRUE(db_.Slot(0)->ReadChunk("PreviewStuff", 0, 0, chunk));
    // A Null long value, and a result without the row key, cannot be read.
    db_.Execute("UPDATE Graphics SET FileStuff = NULL");
    db_.OpenSlot("SELECT rowid, FileSize FROM Graphics", 0);
    EXPECT_FALSE(db_.Slot(0)->ReadChunk("FileStuff", 0, 0, chunk));
    db_.OpenSlot("SELECT FileSize FROM Graphics", 0);
    EXPECT_FALSE(db_.Slot(0)->ReadChunk("PreviewStuff", 0, 0, chunk));
}

TEST_F(LongColumnTest, RowNotStoredNeverSurvives) {
    // Each value is one way of abandoning a row, and Count only ends the loop.
    enum Way { NextQuery, Cancel, CloseDatabase, ShortValue, LateSmallColumn, Count };
    for (int way = 0; way < Count; ++way) {
        SCOPED_TRACE(way);
        db_.OpenSlot("Graphics", 0);
        Recordset* rs = db_.Slot(0);
        ASSERT_TRUE(rs->AddNew());
        ASSERT_TRUE(db_.SetField("Name", "half.gif", 0));
        ASSERT_TRUE(rs->ReserveLong("FileStuff", 60000));
        // Half of the 60000 reserved bytes, so the row is incomplete whichever way is taken next.
        ASSERT_TRUE(rs->AppendChunk("FileStuff", Pattern(30000)));
        switch (way) {
        case NextQuery:
            // Reusing the slot for a query drops the row that was being added in it.
            db_.OpenSlot("SELECT Name FROM Graphics", 0);
            break;
        case Cancel:
            rs->CancelUpdate();
            break;
        case CloseDatabase:
            db_.Close();
            // Reopened at once, because the next round needs an open database.
            ASSERT_EQ(db_.OpenArchiveDatabase(Path("vimo20.mdb")), 0);
            break;
        case ShortValue:
            // A value shorter than its reservation is refused, not padded with zeros.
            EXPECT_FALSE(rs->Update());
            break;
        case LateSmallColumn:
            // Too late for a small column: refused, and the row cannot be stored without it.
            ASSERT_TRUE(rs->AppendChunk("FileStuff", Pattern(30000)));
            EXPECT_FALSE(db_.SetField("FileSize", 60000, 0));
            EXPECT_FALSE(rs->Update());
            break;
        }
        // Counted from another connection after each way, so a row left behind by one of them is
        // reported under its own trace.
        EXPECT_EQ(Members(), 0);
    }
    // A rollback journal left beside the database would show up here as a second entry.
    EXPECT_EQ(Entries(), QStringList{"vimo20.mdb"});
}

TEST_F(LongColumnTest, MemoryStaysBoundedWhileStoringAndReadingALargeValue) {
    const int size = 16 * 1024 * 1024;
    const QByteArray chunk = Pattern(30000);
    // Sets the high-water mark back to the current use, so the peak read at the end covers this
    // test alone. It counts SQLite's own allocations, not the Qt buffers.
    sqlite3_memory_highwater(1);
    db_.OpenSlot("Graphics", 0);
    Recordset* rs = db_.Slot(0);
    ASSERT_TRUE(rs->AddNew());
    ASSERT_TRUE(db_.SetField("Name", "large.tif", 0));
    ASSERT_TRUE(db_.SetField("FileSize", size, 0));
    ASSERT_TRUE(rs->ReserveLong("PreviewStuff", chunk.size()));
    ASSERT_TRUE(rs->AppendChunk("PreviewStuff", chunk));
    ASSERT_TRUE(rs->ReserveLong("FileStuff", size));
    // 16777216 bytes make 559 chunks of 30000 and a last one of 7216, which the min cuts to size.
    for (int offset = 0; offset < size; offset += chunk.size())
        ASSERT_TRUE(rs->AppendChunk(
            "FileStuff", QByteArrayView(chunk).first(std::min<int>(chunk.size(), size - offset))));
    ASSERT_TRUE(rs->Update());
    db_.RunStatement("UPDATE Archives SET Name = ?", {"unrelated"});
    db_.OpenSlot("SELECT rowid, ArchiveNumber, Name, FileSize, PreviewSize, Description "
                 "FROM Graphics WHERE Name = ?",
                 0, {"large.tif"});
    ASSERT_EQ(db_.FieldLong("FileSize", 0), size);
    QByteArray out;
    for (int offset = 0; offset < size; offset += chunk.size())
        ASSERT_TRUE(db_.Slot(0)->ReadChunk("FileStuff", offset,
                                           std::min<int>(chunk.size(), size - offset), out));
    // The engine's page cache (2 MB by default) plus a little; never the value itself.
    EXPECT_LT(sqlite3_memory_highwater(0), 4 * 1024 * 1024);
    // Allows an eighth on top of the value, 18874368 bytes in total. A second copy written along
    // the way would bring the file to about twice the value.
    EXPECT_LT(QFileInfo(Path("vimo20.mdb")).size(), size + size / 8) << "the value was copied";
}

TEST_F(LongColumnTest, AppendingPastTheReservationIsRefused) {
    db_.OpenSlot("Graphics", 0);
    Recordset* rs = db_.Slot(0);
    EXPECT_FALSE(rs->AppendChunk("FileStuff", "x")); // no row being added
    ASSERT_TRUE(rs->AddNew());
    EXPECT_FALSE(rs->AppendChunk("FileStuff", "x")); // nothing reserved
    ASSERT_TRUE(rs->ReserveLong("FileStuff", 4));
    ASSERT_TRUE(rs->AppendChunk("FileStuff", "abc"));
    // Three of the four reserved bytes are used, so two more would make five. The refusal must
    // leave the three in place, since the single byte after it completes the value.
    EXPECT_FALSE(rs->AppendChunk("FileStuff", "de"));
    ASSERT_TRUE(rs->AppendChunk("FileStuff", "d"));
    ASSERT_TRUE(rs->Update());
    EXPECT_EQ(QueryText(Path("vimo20.mdb"), "SELECT FileStuff FROM Graphics"), QString("abcd"));
}

TEST_F(LongColumnTest, SelectedLongValueIsNotKeptWhole) {
    ASSERT_TRUE(AddMember("b.tif", Pattern(1000), Pattern(10), {1000}));
    // A table recordset reads only small columns when it is scanned.
    db_.OpenSlot("Graphics", 0);
    EXPECT_EQ(db_.CountSlotRecords(0), 1);
    EXPECT_EQ(db_.FieldText("Name", 0), QString("b.tif"));
    // The field has no value to hand out, yet it is not reported as Null. That is how a long value
    // left unread differs from a missing one.
    EXPECT_EQ(db_.Field("FileStuff", 0), std::nullopt);
    EXPECT_FALSE(db_.FieldIsNull("FileStuff", 0));
    QByteArray chunk;
    ASSERT_TRUE(db_.Slot(0)->ReadChunk("FileStuff", 0, 1000, chunk));
    EXPECT_EQ(chunk, Pattern(1000));
    db_.OpenSlot("SELECT rowid, FileStuff, FileSize FROM Graphics", 0);
    // Naming the column in the query makes no difference: the value is still not loaded and has to
    // be read with ReadChunk.
    EXPECT_EQ(db_.Field("FileStuff", 0), std::nullopt);
    EXPECT_EQ(db_.FieldText("FileStuff", 0), std::nullopt);
    EXPECT_EQ(db_.FieldLong("FileSize", 0), 1000);
}

TEST_F(LongColumnTest, EditCanReplaceALongValue) {
    ASSERT_TRUE(AddMember("c.pcx", Pattern(100), QByteArray(), {100}));
    db_.OpenSlot("SELECT rowid, FileSize FROM Graphics", 0);
    Recordset* rs = db_.Slot(0);
    QByteArray chunk;
    ASSERT_TRUE(rs->ReadChunk("FileStuff", 0, 50, chunk)); // keeps a read handle open
    ASSERT_TRUE(rs->Edit());
    ASSERT_TRUE(rs->SetField("FileSize", 3));
    // The new value is shorter than the old 100 bytes, so the reservation also has to replace the
    // stored length.
    ASSERT_TRUE(rs->ReserveLong("FileStuff", 3));
    ASSERT_TRUE(rs->AppendChunk("FileStuff", "xyz"));
    ASSERT_TRUE(rs->Update());
    EXPECT_EQ(db_.FieldLong("FileSize", 0), 3);
    // Reads through the same recordset without a new query. The handle from the first read
    // belonged to the old value, and these bytes must come from the new one.
    ASSERT_TRUE(rs->ReadChunk("FileStuff", 0, 3, chunk));
    EXPECT_EQ(chunk, QByteArray("xyz"));
}

} // namespace
} // namespace vimo::testing
