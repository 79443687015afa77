// Key records and sealed values: what opens, and everything that must not.

#include "archive/archive_keys.h"
#include "archive/blob_transfer.h"
#include "tests/archive/sealed_values.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

using namespace vimo;
using namespace vimo::keys;
using vimo::testing::OpenValue;
using vimo::testing::SealValue;

namespace {

// Builds repeatable test data whose 30000-byte chunks differ. The factor 37 alone would repeat
// every 256 bytes, so i / 251 shifts the pattern: byte 0 is 0 and byte 256 is 1. Bytes 0, 30000
// and 60000 come out as 0, 103 and 207, so a mix-up of chunks would show in the plain bytes.
QByteArray Bytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 37 + i / 251) & 255);
    return bytes;
}

TEST(KeyRecord, OpensWithItsPasswordOnlyAndKeepsItsIdAcrossPasswords) {
    const auto key = DataKey::Random();
    ASSERT_TRUE(key);
    const auto record = MakeKeyRecord("correct horse", *key);
    ASSERT_TRUE(record);
    EXPECT_TRUE(IsKeyRecord(*record));
    // Looking for one word of the password also catches a record that holds only part of it.
    EXPECT_FALSE(record->contains("correct"));

    const auto opened = OpenKeyRecord(*record, "correct horse");
    ASSERT_TRUE(opened);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(opened->key->data()), DataKey::kSize),
              QByteArray(reinterpret_cast<const char*>(key->data()), DataKey::kSize));
    // Differs from the right password only in the case of its last letter.
    EXPECT_FALSE(OpenKeyRecord(*record, "correct horsE"));
    EXPECT_FALSE(OpenKeyRecord(*record, ""));

    // A new password reseals the same key under the same id; the old password no longer opens.
    const auto changed = MakeKeyRecord("new one", *opened->key, opened->id);
    ASSERT_TRUE(changed);
    const auto reopened = OpenKeyRecord(*changed, "new one");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->id, opened->id);
    EXPECT_FALSE(OpenKeyRecord(*changed, "correct horse"));
}

// Each bad record is tried with the right password, so a refusal can only come from the record
// itself.
TEST(KeyRecord, DamagedOrForeignRecordsDoNotOpen) {
    const auto key = DataKey::Random();
    const QString record = *MakeKeyRecord("pw", *key);
    const QStringList parts = record.split('$');
    ASSERT_EQ(parts.size(), 7);
    // Works on a copy of the parts, so each bad record differs from the good one in a single
    // field.
    auto with = [&](int index, const QString& value) {
        QStringList changed = parts;
        changed[index] = value;
        return changed.join('$');
    };
    const QString sealed = parts[6];
    // Swaps the sixth character for one that is sure to differ and keeps the length: 'A' becomes
    // 'B', anything else becomes 'A'.
    const QString flipped = sealed.left(5) + (sealed[5] == 'A' ? 'B' : 'A') + sealed.mid(6);
    // The sealed part stays intact here, so the record must also refuse to open under an id it was
    // not made with.
    QString otherId = parts[1];
    otherId[0] = otherId[0] == 'A' ? 'B' : 'A';
    // 4294967296000 is 1000 times 2^32, so it does not fit in 32 bits and would turn into 0 if cut
    // down to them.
    const QStringList bad{with(6, flipped),
                          with(1, otherId),
                          with(3, "4294967296000"),
                          with(2, "0"),
                          record.left(record.size() - 3),
                          "$argon2id$v=19$m=65536,t=2,p=1$abc$def",
                          "plain password",
                          QString()};
    for (const QString& record : bad) {
        SCOPED_TRACE(record.toStdString());
        EXPECT_FALSE(OpenKeyRecord(record, "pw"));
    }
}

TEST(SealedValue, RoundTripsAtLadderEdgesAndHasItsLength) {
    const auto key = DataKey::Random();
    const QByteArray binding = Binding(NewRecordId(), "cat.bmp", "FileStuff");
    // 30000 fills one chunk exactly and 30001 needs a second one for a single byte. Size 0 checks
    // that even an empty value is stored as something longer than nothing.
    for (const qsizetype size : {0, 1, 29, 30000, 30001, 45000, 100000}) {
        SCOPED_TRACE(size);
        const QByteArray plain = Bytes(size);
        const QByteArray stored = SealValue(*key, binding, plain);
        EXPECT_EQ(stored.size(), SealedLength(size));
        EXPECT_NE(stored.size(), size);
        EXPECT_EQ(OpenValue(*key, binding, stored, size), plain);
        // From 64 bytes on, the middle slice is a full 32 bytes. For size 0 it would be empty,
        // which contains() finds in everything, and a single byte could turn up by chance.
        if (size >= 64) {
            EXPECT_FALSE(stored.contains(plain.mid(size / 2, 32)));
        }
    }
}

TEST(SealedValue, ChangedMovedCutOrReorderedValuesDoNotOpen) {
    const auto key = DataKey::Random();
    const QByteArray id = NewRecordId();
    const QByteArray binding = Binding(id, "cat.bmp", "FileStuff");
    const qsizetype size = 90000; // three chunks of 30000
    const QByteArray plain = Bytes(size);
    const QByteArray stored = SealValue(*key, binding, plain);
    // Shows that the untouched value opens, so each refusal below is due to the one thing changed.
    ASSERT_EQ(OpenValue(*key, binding, stored, size), plain);

    QByteArray changed = stored;
    // Flips a single bit beyond the first 30000 bytes of data, so checking only the start of the
    // value would not be enough.
    changed[kHeaderSize + 40000] = char(changed[kHeaderSize + 40000] ^ 1);
    EXPECT_FALSE(OpenValue(*key, binding, changed, size));
    // Another member, another column, another archive's record, another key.
    EXPECT_FALSE(OpenValue(*key, Binding(id, "dog.bmp", "FileStuff"), stored, size));
    EXPECT_FALSE(OpenValue(*key, Binding(id, "cat.bmp", "PreviewStuff"), stored, size));
    EXPECT_FALSE(OpenValue(*key, Binding(NewRecordId(), "cat.bmp", "FileStuff"), stored, size));
    EXPECT_FALSE(OpenValue(*DataKey::Random(), binding, stored, size));
    // The second and third chunks swapped.
    const qsizetype chunk = 30000 + kChunkOverhead;
    // Chunks follow the header back to back, each taking its 30000 bytes plus the overhead, so
    // this is where the second one starts.
    const qsizetype second = kHeaderSize + chunk;
    const QByteArray swapped =
        stored.left(second) + stored.mid(second + chunk, chunk) + stored.mid(second, chunk);
    // With the length unchanged, only the order of the chunks can give the swap away.
    ASSERT_EQ(swapped.size(), stored.size());
    EXPECT_FALSE(OpenValue(*key, binding, swapped, size));
    // Cut after its second chunk, read as a value of that length: every chunk is sound, but
    // the last lacks the final mark.
    EXPECT_FALSE(OpenValue(*key, binding, stored.left(second + chunk), 60000));
    // One chunk added after the final one.
    EXPECT_FALSE(OpenValue(*key, binding,
                           SealValue(*key, binding, plain.left(60000)) + stored.mid(second + chunk),
                           size));
}

TEST(SealedText, OpensInItsPlaceOnly) {
    const auto key = DataKey::Random();
    const QByteArray id = NewRecordId();
    const QByteArray binding = Binding(id, "cat.bmp", "Description");
    const QString text = QString::fromUtf8("Abendhimmel über dem Meer");
    const auto sealed = SealText(*key, binding, text);
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(IsSealedText(*sealed));
    EXPECT_FALSE(IsSealedText(text));
    EXPECT_FALSE(sealed->contains("Meer"));
    EXPECT_EQ(OpenText(*key, binding, *sealed), text);
    // An empty text must open as an empty text, which differs from the empty result of a failed
    // opening.
    EXPECT_EQ(OpenText(*key, binding, *SealText(*key, binding, QString())), QString());
    EXPECT_FALSE(OpenText(*key, Binding(id, "dog.bmp", "Description"), *sealed));
    EXPECT_FALSE(OpenText(*DataKey::Random(), binding, *sealed));
    QString changed = *sealed;
    // Replaces one character near the end and keeps the length.
    changed[changed.size() - 4] = changed[changed.size() - 4] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(OpenText(*key, binding, changed));
    // Text that was never sealed is refused, not handed back as it is.
    EXPECT_FALSE(OpenText(*key, binding, text));
}

} // namespace
