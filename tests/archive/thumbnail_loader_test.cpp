// The member grid's thumbnails made on the loader's thread over its own connection, on both
// stores: stored previews, plain and sealed, come back fitted to the size asked for, anything
// that is not a JPEG preview comes back as damaged, and a new source lets go of the old key.

#include "archive/archive_keys.h"
#include "archive/catalogue.h"
#include "archive/database.h"
#include "archive/thumbnail_loader.h"
#include "tests/archive/db_test_util.h"
#include "tests/archive/sealed_values.h"
#include "tests/archive/stores.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLocale>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace vimo::testing {
namespace {

using Thumbnail = ThumbnailLoader::Thumbnail;
using Outcome = Thumbnail::Outcome;

// Encodes the image in memory, in whatever format is named, so one picture can serve as a valid
// preview or as one to refuse. Quality 95 keeps a flat colour close enough for Near to recognise
// it after JPEG loss.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

QByteArray Jpeg(QSize size, const QColor& colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return Encoded(image, "JPG");
}

// Compares channel by channel because JPEG does not keep colours exactly: a difference of 11
// passes, 12 does not. Alpha is ignored.
bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

TEST(DecodePreviewTest, OnlyJpegPreviewsOfAPreviewsSizeDecode) {
    const QByteArray svg("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                         "<rect width='40' height='30' fill='red'/></svg>");
    // The PNG shows the same 40 by 30 red picture as the SVG, so both are intact images and only
    // their format can be the cause of the refusal.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const struct {
        const char* what;
        QByteArray bytes;
    } refused[] = {
        {"nothing", QByteArray()},
        {"a PNG", Encoded(picture, "PNG")},
        {"an SVG document", svg},
        {"a JPEG cut in its header", Jpeg({177, 134}, Qt::red).left(40)},
        {"a JPEG wider than any preview",
         Jpeg({ThumbnailLoader::kLargestPreviewSide + 1, 8}, Qt::red)},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(ThumbnailLoader::DecodePreview(c.bytes, {128, 96}, 1)) << c.what;

    // Fitted, its shape kept, into the device pixels asked for, smaller or larger.
    const struct {
        QSize stored;
        // Already in device pixels: the ratio does not enlarge the result, it is only set on the
        // image. 177x134 into 256x192 at ratio 2 gives 253x192, not twice that.
        QSize device;
        qreal ratio;
        // The tighter side decides and the fraction is dropped. For 177x134 into 128x96 the height
        // limits: 177 * 96 / 134 = 126.8, so the width is 126. For 60x100 it is 60 * 96 / 100 =
        // 57.6, so 57.
        QSize made;
    } fitted[] = {
        {{177, 134}, {128, 96}, 1, {126, 96}},
        {{177, 134}, {256, 192}, 2, {253, 192}},
        {{60, 100}, {128, 96}, 1, {57, 96}},
        {{128, 96}, {128, 96}, 1, {128, 96}},
    };
    for (const auto& c : fitted) {
        const std::optional<QImage> image =
            ThumbnailLoader::DecodePreview(Jpeg(c.stored, QColor(20, 200, 40)), c.device, c.ratio);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.made);
        EXPECT_EQ(image->devicePixelRatio(), c.ratio);
        EXPECT_TRUE(
            Near(image->pixelColor(c.made.width() / 2, c.made.height() / 2), QColor(20, 200, 40)));
    }
}

// Each test writes members through db_, then hands loader_ the database's name, the archive number
// and the key. Thumbnails come back through the callback into made_, which mutex_ guards because
// the loader works on a thread of its own.
class ThumbnailLoaderTest : public TempFolder, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override {
        // The default locale is process-wide; fixing it keeps locale-dependent number formatting
        // the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(key_.key);
        // The macro declares skip_ and error_ itself, and returns from SetUp when no store can be
        // had, so the open below always has a name.
        VIMO_NEW_DATABASE(
            name_, NewStore(GetParam(), Path(QStringLiteral("vimo20.mdb")), &skip_, &error_));
        ASSERT_EQ(db_.OpenArchiveDatabase(name_), 0);
    }

    // Adds one member to archive 3, the number that key_ and the sources in the tests also carry.
    // Sealing ties the value to the key's id, the member's name and the field, so all three must
    // be the ones the row is stored under.
    void Put(const QString& name, int fileSize, const QByteArray& preview, bool sealed = false) {
        const QByteArray stored =
            sealed ? SealValue(*key_.key, keys::Binding(key_.id, name, "PreviewStuff"), preview)
                   : preview;
        db_.OpenSlot(QStringLiteral("Graphics"), 0);
        Recordset* rs = db_.Slot(0);
        // The chain stops at the first call that fails. PreviewSize takes the length of the plain
        // preview, while ReserveLong gets the length of the bytes really stored, sealed or not.
        ASSERT_TRUE(rs && rs->AddNew() && rs->SetField("ArchiveNumber", 3) &&
                    rs->SetField("Name", name) && rs->SetField("FileSize", fileSize) &&
                    rs->SetField("PreviewSize", static_cast<int>(preview.size())) &&
                    rs->ReserveLong("PreviewStuff", stored.size()) &&
                    rs->AppendChunk("PreviewStuff", stored) && rs->Update());
        db_.CloseSlot(0);
    }

    // Waits for a thumbnail of every line and returns them by line.
    std::map<QString, Thumbnail> Made(const QStringList& lines) {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting, so thumbnails that arrived earlier count, and
        // the wait releases the mutex to let the callback store more. After 20 seconds whatever
        // has arrived is returned, and the caller's checks fail on the missing lines.
        arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const QString& line : lines)
                if (!made_.count(line))
                    return false;
            return true;
        });
        return made_;
    }
    // Needed before asking for the same line again; otherwise Made would return at once with the
    // earlier thumbnail.
    void Forget() {
        std::lock_guard lock(mutex_);
        made_.clear();
    }

    QString name_;
    ArchiveDatabase db_;
    ArchiveKey key_{3, keys::DataKey::Random(), keys::NewRecordId()};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<QString, Thumbnail> made_;
    // Declared last, so it is destroyed first, while the mutex, condition and map its callback
    // uses still exist.
    ThumbnailLoader loader_{[this](Thumbnail thumbnail) {
        std::lock_guard lock(mutex_);
        // std::move is only a cast here, so the line is still intact when it is read as the map's
        // key.
        made_[thumbnail.line] = std::move(thumbnail);
        arrived_.notify_all();
    }};
};

TEST_P(ThumbnailLoaderTest, StoredPreviewsBecomeThumbnailsAndDamageAPlaceholder) {
    Put("red.jpg", 10, Jpeg({177, 134}, QColor(230, 20, 20)));
    Put("green.jpg", 10, Jpeg({177, 134}, QColor(20, 200, 40)), true);
    Put("broken.jpg", 10, QByteArray("not a picture at all"));
    // A name holding a size field of its own: only the archive tells which reading it is.
    Put("x (5 bytes):y.jpg", 9, Jpeg({100, 100}, QColor(20, 20, 230)));
    const QString red = MemberLine("red.jpg", 10, {});
    const QString green = MemberLine("green.jpg", 10, {});
    const QString broken = MemberLine("broken.jpg", 10, {});
    const QString ambiguous = MemberLine("x (5 bytes):y.jpg", 9, {});
    // Never stored, so this line has no row to find; it must still be answered.
    const QString gone = MemberLine("gone.jpg", 10, {});
    const QStringList lines{red, green, broken, ambiguous, gone};

    const uint64_t source = loader_.SetSource({name_, 3, key_});
    loader_.Want(lines, {128, 96}, 1);
    std::map<QString, Thumbnail> made = Made(lines);
    // Also ensures that the lookups below find real entries, since operator[] would quietly insert
    // a default one for a missing line.
    ASSERT_EQ(made.size(), 5u);
    for (const auto& [line, thumbnail] : made)
        EXPECT_EQ(thumbnail.source, source) << line.toStdString();
    EXPECT_EQ(made[red].outcome, Outcome::Made);
    EXPECT_EQ(made[red].image.size(), QSize(126, 96));
    EXPECT_TRUE(Near(made[red].image.pixelColor(60, 48), QColor(230, 20, 20)));
    EXPECT_EQ(made[green].outcome, Outcome::Made) << "sealed, opened with the key's copy";
    EXPECT_TRUE(Near(made[green].image.pixelColor(60, 48), QColor(20, 200, 40)));
    EXPECT_EQ(made[ambiguous].outcome, Outcome::Made);
    EXPECT_EQ(made[ambiguous].name, QStringLiteral("x (5 bytes):y.jpg"));
    EXPECT_EQ(made[ambiguous].image.size(), QSize(96, 96));
    EXPECT_EQ(made[broken].outcome, Outcome::Damaged);
    EXPECT_EQ(made[gone].outcome, Outcome::Damaged);

    // Without the key the sealed preview is no JPEG: a placeholder, never a crash.
    Forget();
    loader_.SetSource({name_, 3, std::nullopt});
    loader_.Want({green}, {128, 96}, 1);
    EXPECT_EQ(Made({green})[green].outcome, Outcome::Damaged);
}

TEST_P(ThumbnailLoaderTest, ANewSourceDropsTheOldKeyAndNoDatabaseReadsNothing) {
    Put("red.jpg", 10, Jpeg({177, 134}, QColor(230, 20, 20)), true);
    const QString red = MemberLine("red.jpg", 10, {});
    loader_.SetSource({name_, 3, key_});
    loader_.Want({red}, {64, 48}, 2);
    const Thumbnail first = Made({red})[red];
    EXPECT_EQ(first.outcome, Outcome::Made);
    EXPECT_EQ(first.image.size(), QSize(63, 48));
    EXPECT_EQ(first.image.devicePixelRatio(), 2);
    // One reference is key_ itself, the other the loader's.
    EXPECT_EQ(key_.key.use_count(), 2) << "the loader holds a copy while the archive is shown";

    Forget();
    // A source without a database still answers each wanted line, as Unreadable; Damaged is the
    // answer when the database opens but the member is missing or its preview does not decode.
    const uint64_t none = loader_.SetSource({});
    loader_.Want({red}, {64, 48}, 1);
    const Thumbnail second = Made({red})[red];
    EXPECT_EQ(second.source, none);
    EXPECT_EQ(second.outcome, Outcome::Unreadable);
    // Read only after a thumbnail of the new source has arrived, when the loader has already moved
    // on from the old one.
    EXPECT_EQ(key_.key.use_count(), 1) << "and lets go of it with the archive";
}

// Runs each TEST_P above once per store; the DecodePreview test needs no database and runs once.
INSTANTIATE_TEST_SUITE_P(Stores, ThumbnailLoaderTest, ::testing::Values(Store::File, Store::Server),
                         StoreName);

} // namespace
} // namespace vimo::testing
