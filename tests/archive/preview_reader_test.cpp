// Reading a member's stored preview whole, over a connection of the reader's own, on both
// stores: plain and sealed previews come back byte for byte, and every kind of damage is told
// apart from a preview.

#include "archive/archive_keys.h"
#include "archive/database.h"
#include "archive/preview_reader.h"
#include "tests/archive/db_test_util.h"
#include "tests/archive/sealed_values.h"
#include "tests/archive/stores.h"

#include <gtest/gtest.h>

#include <optional>

namespace vimo::testing {
namespace {

using Outcome = StoredPreview::Outcome;

const QString kPreview = QStringLiteral("PreviewStuff");

class PreviewReaderTest : public TempFolder, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override {
        VIMO_NEW_DATABASE(
            name_, NewStore(GetParam(), Path(QStringLiteral("vimo20.mdb")), &skip_, &error_));
        ASSERT_EQ(writer_.OpenArchiveDatabase(name_), 0);
        ASSERT_EQ(reader_.OpenArchiveDatabase(name_), 0);
    }

    // A member of archive 3 whose PreviewSize says `size` and whose PreviewStuff holds `stored`
    // exactly as given (Null when it is null).
    void Put(const QString& name, qint64 size, const QByteArray& stored) {
        writer_.OpenSlot(QStringLiteral("Graphics"), 0);
        Recordset* rs = writer_.Slot(0);
        ASSERT_TRUE(rs && rs->AddNew());
        ASSERT_TRUE(rs->SetField(QStringLiteral("ArchiveNumber"), 3) &&
                    rs->SetField(QStringLiteral("Name"), name) &&
                    rs->SetField(QStringLiteral("FileSize"), 0) &&
                    rs->SetField(QStringLiteral("PreviewSize"), size));
        if (!stored.isNull()) {
            ASSERT_TRUE(rs->ReserveLong(kPreview, stored.size()));
            ASSERT_TRUE(rs->AppendChunk(kPreview, stored));
        }
        ASSERT_TRUE(rs->Update());
        writer_.CloseSlot(0);
    }
    QByteArray Sealed(const QString& name, const QByteArray& plain) const {
        return SealValue(*key_.key, keys::Binding(key_.id, name, kPreview), plain);
    }

    QString name_;
    ArchiveDatabase writer_;
    ArchiveDatabase reader_;
    ArchiveKey key_{3, keys::DataKey::Random(), keys::NewRecordId()};
};

TEST_P(PreviewReaderTest, PlainAndSealedPreviewsComeBackWhole) {
    ASSERT_TRUE(key_.key);
    // Empty, one byte, one chunk short of the largest, and several chunks of the ladder.
    for (const int size : {0, 1, 29999, 70001}) {
        SCOPED_TRACE(size);
        const QByteArray plain = Pattern(size, size + 1);
        const QString plainName = QStringLiteral("plain-%1.jpg").arg(size);
        const QString sealedName = QStringLiteral("sealed-%1.jpg").arg(size);
        Put(plainName, size, plain);
        Put(sealedName, size, Sealed(sealedName, plain));

        const StoredPreview fromPlain = ReadStoredPreview(reader_, 3, plainName, nullptr);
        EXPECT_EQ(fromPlain.outcome, Outcome::Read);
        EXPECT_EQ(fromPlain.jpeg, plain);
        // A protected archive may still hold plain members (made before it was protected).
        const StoredPreview plainWithKey = ReadStoredPreview(reader_, 3, plainName, &key_);
        EXPECT_EQ(plainWithKey.outcome, Outcome::Read);
        EXPECT_EQ(plainWithKey.jpeg, plain);
        const StoredPreview fromSealed = ReadStoredPreview(reader_, 3, sealedName, &key_);
        EXPECT_EQ(fromSealed.outcome, Outcome::Read);
        EXPECT_EQ(fromSealed.jpeg, plain);
    }
    // A member without any preview value reads as an empty one.
    Put(QStringLiteral("none.jpg"), 0, QByteArray());
    const StoredPreview none = ReadStoredPreview(reader_, 3, QStringLiteral("none.jpg"), nullptr);
    EXPECT_EQ(none.outcome, Outcome::Read);
    EXPECT_TRUE(none.jpeg.isEmpty());
}

TEST_P(PreviewReaderTest, DamageIsNeverReadAsAPreview) {
    ASSERT_TRUE(key_.key);
    const QByteArray plain = Pattern(40000, 9);
    const QByteArray sealed = Sealed(QStringLiteral("cat.jpg"), plain);
    QByteArray flipped = sealed;
    flipped[30000] = static_cast<char>(flipped[30000] ^ 0x20);
    const ArchiveKey otherKey{3, keys::DataKey::Random(), key_.id};
    ASSERT_TRUE(otherKey.key);

    const struct {
        const char* what;
        QString name;
        qint64 size;
        QByteArray stored;
        const ArchiveKey* key;
        Outcome outcome;
    } cases[] = {
        {"a plain value shorter than its size", "short.jpg", 40000, plain.left(39999), nullptr,
         Outcome::Damaged},
        {"a size beyond any preview", "huge.jpg", kLargestStoredPreview + 1, plain, nullptr,
         Outcome::Damaged},
        {"a negative size", "negative.jpg", -5, plain, nullptr, Outcome::Damaged},
        {"a sealed value with a changed byte", "cat.jpg", 40000, flipped, &key_, Outcome::Damaged},
        {"a sealed value cut short", "cut.jpg", 40000, sealed.left(sealed.size() - 1), &key_,
         Outcome::Damaged},
        {"a sealed value moved from another member", "dog.jpg", 40000, sealed, &key_,
         Outcome::Damaged},
        {"a sealed value under another key", "cat2.jpg", 40000,
         Sealed(QStringLiteral("cat2.jpg"), plain), &otherKey, Outcome::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put(c.name, c.size, c.stored);
        const StoredPreview read = ReadStoredPreview(reader_, 3, c.name, c.key);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_TRUE(read.jpeg.isEmpty());
    }
    EXPECT_EQ(ReadStoredPreview(reader_, 3, QStringLiteral("nobody.jpg"), nullptr).outcome,
              Outcome::Missing);
    EXPECT_EQ(ReadStoredPreview(reader_, 4, QStringLiteral("short.jpg"), nullptr).outcome,
              Outcome::Missing)
        << "only the archive asked for is looked in";
    ArchiveDatabase closed;
    EXPECT_EQ(ReadStoredPreview(closed, 3, QStringLiteral("short.jpg"), nullptr).outcome,
              Outcome::Unreadable);
}

// The reader takes its database's last slot and gives it back; what its owner keeps in the
// other slots stays where it was.
TEST_P(PreviewReaderTest, OnlyTheLastSlotIsUsedAndItIsClosedAgain) {
    Put(QStringLiteral("a.jpg"), 3, QByteArray("abc"));
    Put(QStringLiteral("b.jpg"), 3, QByteArray("def"));
    reader_.OpenSlot(QStringLiteral("SELECT Name FROM Graphics ORDER BY Name"), 0);
    reader_.Slot(0)->MoveNext();
    ASSERT_EQ(reader_.FieldTextAt(0, 0), QStringLiteral("b.jpg"));

    EXPECT_EQ(ReadStoredPreview(reader_, 3, QStringLiteral("a.jpg"), nullptr).jpeg, "abc");
    EXPECT_EQ(reader_.FieldTextAt(0, 0), QStringLiteral("b.jpg"));
    for (int slot = 1; slot < ArchiveDatabase::kSlotCount; ++slot)
        EXPECT_EQ(reader_.Slot(slot), nullptr) << slot;
}

INSTANTIATE_TEST_SUITE_P(Stores, PreviewReaderTest, ::testing::Values(Store::File, Store::Server),
                         StoreName);

} // namespace
} // namespace vimo::testing
