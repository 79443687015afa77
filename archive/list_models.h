#pragma once
// The contents of the catalogue's list boxes and label without any widget: the forms mirror
// these models, and the command-line program reads them.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace vimo {

// A list box: entries, a selection flag per entry and at most one current entry.
class EntryList {
public:
    enum class Order {
        AsAdded, // entries stay where they were added
        Sorted,  // the list keeps itself sorted (see SortsBefore)
    };

    // What changed, for the one listener (the widget that mirrors the list). `index` is the
    // entry concerned, or -1 when the change is not about one entry.
    struct Change {
        enum Kind { Reset, Inserted, Removed, TextChanged, SelectionChanged, CurrentChanged };
        Kind kind;
        int index;
    };
    using Listener = std::function<void(const Change&)>;

    explicit EntryList(Order order = Order::AsAdded) : order_(order) {}

    Order order() const { return order_; }
    int count() const { return static_cast<int>(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    // Empty text for an index out of range.
    QString text(int index) const;
    QStringList texts() const;
    // The first entry equal to text (exact, case-sensitive); -1 when none.
    int indexOf(const QString& text) const;

    // Adds an entry, unselected, and returns where it went.
    int add(const QString& text);
    // Makes the entries equal to texts by inserting and removing entries (no Reset), so the
    // entries that stay keep their selection and the widget its scroll position.
    void update(const QStringList& texts);
    // Replaces all entries at once (one Reset); no selection, no current entry.
    void assign(const QStringList& texts);
    void clear();
    void removeAt(int index);
    // Rewrites an entry in place; a sorted list moves it to its sorted place (then its
    // selection flag goes with it).
    void setText(int index, const QString& text);

    bool isSelected(int index) const;
    void setSelected(int index, bool selected);
    void clearSelection();
    QList<int> selectedIndexes() const;
    // The current entry (the one with the focus rectangle); -1 when none.
    int current() const { return current_; }
    void setCurrent(int index);

    // One listener at a time; an empty function removes it.
    void setListener(Listener listener) { listener_ = std::move(listener); }

    // The order of a sorted list: without regard to case first, then case-sensitively, so
    // "cats" and "Cats" stand together in a fixed order.
    static bool SortsBefore(const QString& a, const QString& b);

private:
    struct Entry {
        QString text;
        bool selected = false;
    };
    bool valid(int index) const { return index >= 0 && index < count(); }
    int sortedPlace(const QString& text) const;
    void insertAt(int index, Entry entry);
    void notify(Change::Kind kind, int index) const;

    Order order_;
    std::vector<Entry> entries_;
    int current_ = -1;
    Listener listener_;
};

// A label's text, with one listener.
class LabelModel {
public:
    explicit LabelModel(QString text = {}) : text_(std::move(text)) {}
    const QString& text() const { return text_; }
    void setText(const QString& text);
    void setListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    QString text_;
    std::function<void()> listener_;
};

} // namespace vimo
