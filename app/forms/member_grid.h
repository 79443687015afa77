#pragma once
// "Thumbnails": the member list shown as a grid of the members' stored previews with their
// names beneath. It is the same list widget in icon mode, so its items stay the member lines
// (selection, double click, the pop-up, the Delete key, Search and the accessible names act as
// on the list); only the drawing shows the name alone under the preview. Previews are made
// only for the members on screen, by a ThumbnailLoader on its own thread and connection, and
// kept in a cache bounded by kCacheBytes.

#include "archive/thumbnail_loader.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <memory>

class QAbstractItemDelegate;
class QListWidget;
class QPainter;

namespace vimo {

class ArchiveDatabase;
class ArchiveManager;
class FormMain;
struct AppState;

class MemberGrid : public QObject {
    Q_OBJECT

public:
    // The icon of each member, in pixels (the stored preview is at most 177 x 134).
    static constexpr QSize kIconSize{128, 96};
    // What the cache may hold, counted as the pixels of its thumbnails.
    static constexpr qsizetype kCacheBytes = 64 * 1024 * 1024;

    // The list shows the current archive of state and db; all three outlive the grid. The
    // grid reads only the database's name and the current archive's key, never a slot.
    MemberGrid(QListWidget* list, const AppState& state, const ArchiveDatabase& db,
               QObject* parent = nullptr);
    ~MemberGrid() override;

    // Shows the members as the grid (true) or as the list of member lines again; the
    // selection and the current member stay.
    void SetShown(bool shown);
    bool isShown() const { return shown_; }

    // What is held for a member line (for the tests and the benchmark).
    enum class Held { Nothing, Thumbnail, Placeholder };
    Held held(const QString& line) const;
    // The rows on screen now, first and last (last < first when none).
    std::pair<int, int> VisibleRows() const;
    // Looks at what is on screen at once, instead of at the next turn of the event loop.
    void Refresh();

    // Draws a line's thumbnail, or the placeholder of a damaged preview, centred in `rect`;
    // the name under it is what NameOf gives.
    void PaintThumbnail(QPainter* painter, const QRect& rect, const QString& line);
    QString NameOf(const QString& line) const;
    QSize cellSize() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPixmap pixmap; // null for the placeholder
        QString name;
        bool stale = false; // the member list was read again since: asked anew when on screen
    };
    // The source the grid shows now: the open database and the current archive.
    struct SourceId {
        QString database;
        int32_t archiveNumber = 0;
        const void* key = nullptr;
        bool operator==(const SourceId&) const = default;
    };

    // A thumbnail the loader made, queued over to the user-interface thread.
    void Take(const ThumbnailLoader::Thumbnail& thumbnail);
    void ScheduleRefresh();
    SourceId CurrentSource() const;
    void UseSource(const SourceId& id);
    void MarkStale();

    QPointer<QListWidget> list_;
    const AppState& state_;
    const ArchiveDatabase& db_;
    bool shown_ = false;
    QTimer refresh_;
    SourceId source_;
    uint64_t serial_ = 0;
    qreal ratio_ = 0;
    QCache<QString, Entry> cache_{kCacheBytes};
    std::unique_ptr<QAbstractItemDelegate> delegate_;
    QPointer<QAbstractItemDelegate> listDelegate_;
    // What the list mode had, put back when the grid goes.
    struct ListLook;
    std::unique_ptr<ListLook> listLook_;
    std::unique_ptr<ThumbnailLoader> loader_;
};

// Binds "Thumbnails" of the Options menu to a grid over the main window's member list. The
// grid is a child of `owner` (findChild finds it); destroy owner before the manager.
MemberGrid* BindMemberGrid(FormMain& form, ArchiveManager& manager, QObject* owner);

} // namespace vimo
