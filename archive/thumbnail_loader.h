#pragma once
// Makes the thumbnails of the current archive's members on a thread of its own: each
// member's stored preview is read over a database connection of the loader's own (never the
// program's connection, its slots or the engine's image slots) and decoded at the size the
// member grid shows. Requests replace each other: only the lines last wanted are made, so a
// fast scroll never leaves a queue of members no longer on screen.

#include "archive/archive_keys.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vimo {

class ThumbnailLoader {
public:
    // Where previews are read: a database name as ArchiveDatabase opens it (a file or a
    // postgresql:// URI), an archive, and a copy of a protected archive's key. An empty
    // database name reads nothing.
    struct Source {
        QString database;
        int32_t archiveNumber = 0;
        std::optional<ArchiveKey> key;
    };

    struct Thumbnail {
        enum class Outcome {
            Made,       // image holds the preview, fitted into the size asked for
            Damaged,    // no preview to show: missing, damaged, or not a JPEG
            Unreadable, // the store could not be asked; worth asking again later
        };
        uint64_t source = 0; // what SetSource returned when the line was read
        QString line;        // the member line asked for
        QString name;        // the member's name, as the line was read against the archive
        Outcome outcome = Outcome::Unreadable;
        QImage image;
    };
    // Called on the loader's thread with each thumbnail; it hands the thumbnail on (a queued
    // signal) and returns at once.
    using Delivery = std::function<void(Thumbnail)>;

    explicit ThumbnailLoader(Delivery delivery);
    // Drops what waits, lets the read under way finish and closes the connection.
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Reads from another source from now on: what waits is dropped and the connection closed
    // (opened again, to the new database, for its first line); the loader's copy of the old
    // key is released. Returns the number that the new source's thumbnails carry.
    uint64_t SetSource(Source source);
    // The member lines whose thumbnails are wanted now, in order, fitted into `deviceSize`
    // pixels and drawn at `ratio` device pixels a pixel. Replaces the lines still waiting; the
    // line being read is not read again.
    void Want(const QStringList& lines, QSize deviceSize, qreal ratio);

    // A stored preview as a thumbnail: decoded as JPEG only, refused when it declares more
    // than kLargestPreviewSide pixels a side, scaled to fit deviceSize (keeping its shape)
    // with the device pixel ratio set. nullopt when it does not decode.
    static std::optional<QImage> DecodePreview(const QByteArray& jpeg, QSize deviceSize,
                                               qreal ratio);
    static constexpr int kLargestPreviewSide = 1024;

private:
    void Run();

    Delivery delivery_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_.
    Source source_;
    uint64_t serial_ = 0;
    bool reopen_ = false;
    QStringList waiting_;
    QString reading_;
    uint64_t readingSerial_ = 0; // the source reading_ is read from
    QSize deviceSize_{1, 1};
    qreal ratio_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vimo
