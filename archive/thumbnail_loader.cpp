#include "archive/thumbnail_loader.h"

#include "archive/database.h"
#include "archive/member_commands.h"
#include "archive/preview_reader.h"

#include <QBuffer>
#include <QImageReader>
#include <QLocale>

namespace vimo {

namespace {

using Outcome = ThumbnailLoader::Thumbnail::Outcome;

// The member a line names. A name that itself holds a size field (" (5 bytes):") makes the
// line ambiguous; only then is the archive asked which reading is a member.
MemberEntry ReadLine(ArchiveDatabase& db, int32_t archiveNumber, const QString& line) {
    if (line.count(QStringLiteral(" bytes):")) < 2)
        return ParseMemberLine(line);
    return ParseMemberLine(line, QLocale(), [&](const MemberEntry& entry) {
        bool held = false;
        db.ForEachRow(QStringLiteral("SELECT FileSize FROM Graphics WHERE ArchiveNumber=? AND "
                                     "Name=?"),
                      {archiveNumber, entry.name},
                      [&](const ResultRow& row) { held = held || row.Int64(0) == entry.size; });
        return held;
    });
}

// Reads and decodes the thumbnail of thumbnail.line; false when the store could not be asked.
bool Make(ArchiveDatabase& db, const ThumbnailLoader::Source& source, QSize deviceSize, qreal ratio,
          ThumbnailLoader::Thumbnail& thumbnail) {
    const MemberEntry entry = ReadLine(db, source.archiveNumber, thumbnail.line);
    thumbnail.name = entry.name;
    const StoredPreview stored = ReadStoredPreview(db, source.archiveNumber, entry.name,
                                                   source.key ? &*source.key : nullptr);
    switch (stored.outcome) {
    case StoredPreview::Outcome::Read:
        if (std::optional<QImage> image =
                ThumbnailLoader::DecodePreview(stored.jpeg, deviceSize, ratio)) {
            thumbnail.outcome = Outcome::Made;
            thumbnail.image = std::move(*image);
        } else {
            thumbnail.outcome = Outcome::Damaged;
        }
        return true;
    case StoredPreview::Outcome::Missing:
    case StoredPreview::Outcome::Damaged:
        thumbnail.outcome = Outcome::Damaged;
        return true;
    case StoredPreview::Outcome::Unreadable:
        break;
    }
    thumbnail.outcome = Outcome::Unreadable;
    return false;
}

} // namespace

ThumbnailLoader::ThumbnailLoader(Delivery delivery) : delivery_(std::move(delivery)) {
    thread_ = std::thread([this] { Run(); });
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

uint64_t ThumbnailLoader::SetSource(Source source) {
    uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        source_ = std::move(source);
        serial = ++serial_;
        waiting_.clear();
        reopen_ = true;
    }
    changed_.notify_all();
    return serial;
}

void ThumbnailLoader::Want(const QStringList& lines, QSize deviceSize, qreal ratio) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = lines;
        // The line under way is not read again, unless it is read from a source given up.
        if (!reading_.isNull() && readingSerial_ == serial_)
            waiting_.removeAll(reading_);
        deviceSize_ = deviceSize;
        ratio_ = ratio;
    }
    changed_.notify_all();
}

std::optional<QImage> ThumbnailLoader::DecodePreview(const QByteArray& jpeg, QSize deviceSize,
                                                     qreal ratio) {
    QBuffer buffer;
    buffer.setData(jpeg);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Stored bytes are never offered to another format's reader.
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > kLargestPreviewSide ||
        declared.height() > kLargestPreviewSide)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.size() != declared)
        return std::nullopt;
    const QSize fitted = declared.scaled(deviceSize.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio)
                             .expandedTo(QSize(1, 1));
    if (fitted != declared)
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio > 0 ? ratio : 1);
    return image;
}

void ThumbnailLoader::Run() {
    // The loader's own connection: made, used and closed on this thread alone.
    ArchiveDatabase db;
    QString opened;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || reopen_ || !waiting_.isEmpty(); });
        if (stopping_)
            break;
        if (reopen_) {
            reopen_ = false;
            lock.unlock();
            db.Close();
            opened.clear();
            lock.lock();
            continue;
        }
        Thumbnail thumbnail;
        thumbnail.line = waiting_.takeFirst();
        thumbnail.source = serial_;
        reading_ = thumbnail.line;
        readingSerial_ = serial_;
        {
            // The copy of the key is held while this line is made, and not after.
            const Source source = source_;
            const QSize deviceSize = deviceSize_;
            const qreal ratio = ratio_;
            lock.unlock();
            if (!source.database.isEmpty() && (opened != source.database || !db.IsOpen())) {
                db.Close();
                opened.clear();
                if (db.OpenArchiveDatabase(source.database) == 0)
                    opened = source.database;
                // This connection only reads: it wants no notices of other programs' changes,
                // which, never taken, would pile up on it.
                if (!opened.isEmpty() && db.IsServer()) {
                    db.Execute(QStringLiteral("UNLISTEN *"));
                    db.ChangedElsewhere();
                }
            }
            if (!opened.isEmpty() && !Make(db, source, deviceSize, ratio, thumbnail)) {
                // A lost server is reached anew for the next line.
                db.Close();
                opened.clear();
            }
        }
        // Done before it is handed on: a request that follows the delivery must find the line
        // no longer under way, or it would be dropped from that request.
        lock.lock();
        reading_ = QString();
        lock.unlock();
        delivery_(std::move(thumbnail));
        lock.lock();
    }
    lock.unlock();
    db.Close();
}

} // namespace vimo
