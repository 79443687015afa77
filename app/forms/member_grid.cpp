/*
 * Switches the member list between its own look and a grid of thumbnails, within the same list
 * widget. Changes to the list, its scrolling or its size start a zero-interval timer; when it
 * fires, Refresh checks which archive is current, finds the rows in view and asks the loader for
 * the lines that have no fresh cache entry. Results reach Take through a queued call, are cached
 * under the line's text, and the delegate paints the pixmaps from there. Each change of source
 * empties the cache and takes a serial from the loader; Take drops results that carry another.
 */
#include "app/forms/member_grid.h"

#include "app/forms/form_main.h"
#include "app/shell/archive_manager.h"
#include "archive/database.h"
#include "archive/member_commands.h"
#include "core/app_state.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <cmath>

namespace vimo {

namespace {

// Draws an item of the grid: the thumbnail above the member's name. The item's text stays the
// whole member line (what the commands, Search and screen readers read); it shows as a tooltip.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(MemberGrid& grid) : grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString line = index.data(Qt::DisplayRole).toString();
        // Only this copy of the option gets the short name; the model keeps the full line, which
        // is also the cache key PaintThumbnail needs below.
        item.text = grid_.NameOf(line);
        // Claiming a decoration with a null icon makes the style reserve room of decorationSize
        // above the text but draw nothing there; PaintThumbnail fills that room afterwards.
        item.features |= QStyleOptionViewItem::HasDecoration;
        item.icon = QIcon();
        item.decorationSize = MemberGrid::kIconSize;
        item.decorationPosition = QStyleOptionViewItem::Top;
        item.decorationAlignment = Qt::AlignCenter;
        item.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
        item.textElideMode = Qt::ElideMiddle;
        item.showDecorationSelected = true; // the whole cell shows the selection
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        grid_.PaintThumbnail(
            painter, style->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, widget), line);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return grid_.cellSize();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event && event->type() == QEvent::ToolTip && index.isValid()) {
            QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                               option.rect);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    MemberGrid& grid_;
};

// Approximate memory of a pixmap, the main part of its cache cost: 160 by 120 at depth 32 gives
// 76,800 bytes. Depths under 8 count as 8, and a null pixmap gives 0.
qsizetype PixmapBytes(const QPixmap& pixmap) {
    return qsizetype(pixmap.width()) * pixmap.height() * std::max(pixmap.depth(), 8) / 8;
}

} // namespace

// How the list looked before the grid took it over.
struct MemberGrid::ListLook {
    QListView::Movement movement;
    QListView::Flow flow;
    bool wrapping;
    QListView::ResizeMode resizeMode;
    QSize iconSize;
    QSize gridSize;
    Qt::TextElideMode elide;
    bool wordWrap;
};

MemberGrid::MemberGrid(QListWidget* list, const AppState& state, const ArchiveDatabase& db,
                       QObject* parent)
    : QObject(parent), list_(list), state_(state), db_(db),
      delegate_(std::make_unique<GridDelegate>(*this)) {
    // A single shot with no delay fires once control is back in the event loop, so a burst of
    // inserted rows ends in one Refresh rather than one for each row.
    refresh_.setSingleShot(true);
    refresh_.setInterval(0);
    connect(&refresh_, &QTimer::timeout, this, &MemberGrid::Refresh);
    // The queued call runs Take in this object's thread, whichever thread the loader calls from,
    // and Qt discards it if the grid is destroyed first.
    loader_ = std::make_unique<ThumbnailLoader>([this](ThumbnailLoader::Thumbnail thumbnail) {
        QMetaObject::invokeMethod(
            this, [this, thumbnail = std::move(thumbnail)] { Take(thumbnail); },
            Qt::QueuedConnection);
    });

    QAbstractItemModel* model = list->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &MemberGrid::ScheduleRefresh);
    connect(model, &QAbstractItemModel::dataChanged, this, &MemberGrid::ScheduleRefresh);
    connect(model, &QAbstractItemModel::layoutChanged, this, &MemberGrid::ScheduleRefresh);
    // The list was read anew: what is held may be out of date, but it shows until replaced.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        MarkStale();
        ScheduleRefresh();
    });
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MemberGrid::ScheduleRefresh);
    // Resizing or showing the viewport changes which rows are in view without any model signal;
    // eventFilter catches both.
    list->viewport()->installEventFilter(this);
}

// The loader goes first, so SetShown(false) finds it null and skips UseSource. SetShown must still
// run here, because it gives the list its own delegate back before delegate_ is destroyed.
MemberGrid::~MemberGrid() {
    loader_.reset(); // nothing is delivered after this
    SetShown(false);
    if (list_)
        list_->viewport()->removeEventFilter(this);
}

QSize MemberGrid::cellSize() const {
    const int text = list_ ? list_->fontMetrics().height() : 16;
    return {kIconSize.width() + 16, kIconSize.height() + text + 20};
}

// Does nothing when the state is unchanged, so the saved look and delegate are never overwritten
// with the grid's own settings by a second call.
void MemberGrid::SetShown(bool shown) {
    if (shown == shown_ || !list_)
        return;
    shown_ = shown;
    QListWidget* list = list_;
    if (shown) {
        // Saved before setViewMode, which can itself change movement, flow and other layout
        // properties that were not set explicitly.
        listLook_ = std::make_unique<ListLook>(
            ListLook{list->movement(), list->flow(), list->isWrapping(), list->resizeMode(),
                     list->iconSize(), list->gridSize(), list->textElideMode(), list->wordWrap()});
        listDelegate_ = list->itemDelegate();
        list->setViewMode(QListView::IconMode);
        list->setMovement(QListView::Static); // no dragging members about
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(true);
        list->setResizeMode(QListView::Adjust);
        list->setIconSize(kIconSize);
        list->setGridSize(cellSize());
        list->setTextElideMode(Qt::ElideMiddle);
        list->setWordWrap(false);
        list->setItemDelegate(delegate_.get());
        // Zero means no ratio is known yet, so the next Refresh records the screen's ratio without
        // marking anything stale.
        ratio_ = 0;
        ScheduleRefresh();
    } else {
        list->setItemDelegate(listDelegate_);
        list->setViewMode(QListView::ListMode);
        if (listLook_) {
            list->setMovement(listLook_->movement);
            list->setFlow(listLook_->flow);
            list->setWrapping(listLook_->wrapping);
            list->setResizeMode(listLook_->resizeMode);
            list->setIconSize(listLook_->iconSize);
            list->setGridSize(listLook_->gridSize);
            list->setTextElideMode(listLook_->elide);
            list->setWordWrap(listLook_->wordWrap);
        }
        refresh_.stop();
        // The loader lets go of the database and of its copy of the archive's key.
        if (loader_)
            UseSource({});
    }
    // Switching the look moves every item, so the current one is brought back into view.
    if (QListWidgetItem* current = list->currentItem())
        list->scrollToItem(current);
}

// Tells a line not yet answered for from one answered without a picture, which is cached with a
// null pixmap and painted as a plain box.
MemberGrid::Held MemberGrid::held(const QString& line) const {
    const Entry* entry = cache_.object(line);
    if (!entry)
        return Held::Nothing;
    return entry->pixmap.isNull() ? Held::Placeholder : Held::Thumbnail;
}

// Prefers the name that came with the thumbnail and falls back to parsing the line while there is
// no entry or its name is empty.
QString MemberGrid::NameOf(const QString& line) const {
    if (const Entry* entry = cache_.object(line); entry && !entry->name.isEmpty())
        return entry->name;
    return ParseMemberLine(line).name;
}

// First and last row at least partly in view, or {0, -1} when there is nothing to show, which
// makes the caller's loop run zero times. Example: two cells a row, each 150 high, in an
// unscrolled view of 300 give tops 0, 0, 150, 150, 300, 300; first is 0, below is 4, and the
// result is {0, 3}.
std::pair<int, int> MemberGrid::VisibleRows() const {
    if (!list_ || !list_->isVisible() || list_->count() == 0)
        return {0, -1};
    const QAbstractItemModel* model = list_->model();
    const int height = list_->viewport()->height();
    const auto rect = [&](int row) { return list_->visualRect(model->index(row, 0)); };
    // Rows stand in reading order, so their tops and bottoms never go up from one row to the
    // next: the first row reaching into the view and the first one below it are both found by
    // halving.
    const auto firstWhere = [&](int from, auto test) {
        // Needs a test that, once true, stays true for all later rows. The answer stays within
        // [low, high], and is count() when no row passes.
        int low = from;
        int high = list_->count();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (test(rect(middle)))
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    };
    const int first = firstWhere(0, [](const QRect& r) { return r.bottom() >= 0; });
    const int below = firstWhere(first, [height](const QRect& r) { return r.top() >= height; });
    return {first, below - 1};
}

// A running timer is left alone rather than restarted, so a steady stream of changes cannot keep
// putting the refresh off.
void MemberGrid::ScheduleRefresh() {
    if (shown_ && !refresh_.isActive())
        refresh_.start();
}

// With no open database or no current archive the id stays at its defaults, and Refresh then asks
// for nothing.
MemberGrid::SourceId MemberGrid::CurrentSource() const {
    SourceId id;
    if (db_.IsOpen() && !state_.currentArchiveName.isEmpty()) {
        id.database = db_.Name();
        id.archiveNumber = state_.currentArchiveNumber;
        const ArchiveKey* key = db_.KeyOf(id.archiveNumber);
        id.key = key ? key->key.get() : nullptr;
    }
    return id;
}

// The cache must be emptied along with the change, since its keys are bare member lines and the
// same line can occur in two archives. An empty id makes the loader drop its source.
void MemberGrid::UseSource(const SourceId& id) {
    source_ = id;
    cache_.clear();
    ThumbnailLoader::Source source{id.database, id.archiveNumber, std::nullopt};
    if (const ArchiveKey* key = id.key ? db_.KeyOf(id.archiveNumber) : nullptr)
        source.key = *key;
    serial_ = loader_->SetSource(std::move(source));
}

// Stale entries are still painted, so the grid does not flash empty; Refresh asks for them again
// once their rows are in view, and Take replaces them.
void MemberGrid::MarkStale() {
    const QList<QString> lines = cache_.keys();
    for (const QString& line : lines)
        if (Entry* entry = cache_.object(line))
            entry->stale = true;
}

void MemberGrid::Refresh() {
    refresh_.stop();
    if (!shown_ || !list_)
        return;
    const SourceId id = CurrentSource();
    // Comes before the test for an empty database, so that closing the archive also clears the
    // cache and the loader's source.
    if (!(id == source_))
        UseSource(id);
    if (id.database.isEmpty())
        return;
    // Thumbnails are made at the screen's own pixels; another screen's ratio makes them anew.
    const qreal ratio = list_->devicePixelRatioF();
    if (ratio != ratio_) {
        if (ratio_ != 0)
            MarkStale();
        ratio_ = ratio;
    }
    const auto [first, last] = VisibleRows();
    QStringList wanted;
    for (int row = first; row <= last; ++row) {
        const QListWidgetItem* item = list_->item(row);
        if (!item)
            continue;
        const QString line = item->text();
        const Entry* entry = cache_.object(line);
        if (!entry || entry->stale)
            wanted << line;
    }
    // Identical lines share one cache entry, so one request serves them all.
    wanted.removeDuplicates();
    const QSize deviceSize(static_cast<int>(std::lround(kIconSize.width() * ratio)),
                           static_cast<int>(std::lround(kIconSize.height() * ratio)));
    loader_->Want(wanted, deviceSize, ratio);
}

void MemberGrid::Take(const ThumbnailLoader::Thumbnail& thumbnail) {
    using Outcome = ThumbnailLoader::Thumbnail::Outcome;
    // Made for another archive or database, or a store that could not be asked: dropped (the
    // line is asked again when it is next looked for).
    if (thumbnail.source != serial_ || !shown_ || thumbnail.outcome == Outcome::Unreadable)
        return;
    auto* entry = new Entry{thumbnail.outcome == Outcome::Made ? QPixmap::fromImage(thumbnail.image)
                                                               : QPixmap(),
                            thumbnail.name, false};
    // The extra 64 gives entries without a pixmap a cost too; at cost 0 they would never count
    // towards the cache's limit.
    const qsizetype cost = PixmapBytes(entry->pixmap) + 64;
    // The cache owns the entry from here and may delete it at once if its cost exceeds the limit,
    // so entry must not be used after this line.
    cache_.insert(thumbnail.line, entry, cost);
    if (list_)
        list_->viewport()->update();
}

// Paints nothing while the line has no entry; the cell shows just its name until Take repaints the
// viewport.
void MemberGrid::PaintThumbnail(QPainter* painter, const QRect& rect, const QString& line) {
    const Entry* entry = cache_.object(line);
    if (!entry || !list_)
        return;
    if (entry->pixmap.isNull()) {
        // A damaged or missing preview: a plain box of the preview's shape.
        QRect box(QPoint(), QSize(177, 134).scaled(rect.size() * 3 / 4, Qt::KeepAspectRatio));
        box.moveCenter(rect.center());
        painter->save();
        painter->setPen(list_->palette().color(QPalette::Mid));
        painter->setBrush(list_->palette().color(QPalette::Midlight));
        // A one-pixel outline is drawn on the far side of the right and bottom edges, so the
        // rectangle is made one smaller to stay within the box.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    // Measured in logical pixels: 320 device pixels at ratio 2 count as 160. A picture too large
    // for the space is shrunk in proportion; a smaller one is never enlarged.
    QSize size = entry->pixmap.deviceIndependentSize().toSize();
    if (size.width() > rect.width() || size.height() > rect.height())
        size.scale(rect.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(), size);
    target.moveCenter(rect.center());
    painter->drawPixmap(target, entry->pixmap);
}

bool MemberGrid::eventFilter(QObject* watched, QEvent* event) {
    if (list_ && watched == list_->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        ScheduleRefresh();
    // The event is watched, not consumed: the viewport still handles it itself.
    return QObject::eventFilter(watched, event);
}

// The grid is a child of owner and goes with it; using the grid as the connection's context ends
// the connection at the same time.
MemberGrid* BindMemberGrid(FormMain& form, ArchiveManager& manager, QObject* owner) {
    auto* grid = new MemberGrid(form.listFiles(), manager.state, manager.db, owner);
    grid->setObjectName(QStringLiteral("memberGrid"));
    QObject::connect(&form, &FormMain::optionShown, grid, [grid](OptionItem item, bool checked) {
        if (item == OptionItem::Thumbnails)
            grid->SetShown(checked);
    });
    grid->SetShown(manager.state.settings.thumbnails);
    return grid;
}

} // namespace vimo
