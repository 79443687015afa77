/*
 * Keeps the lines of a list box, with their selection and the current line, and tells one listener
 * about changes. Adding, updating and moving lines go through insertAt and removeAt, which shift
 * the current index along with its entry, while assign and clear replace everything with a single
 * Reset. The listener is called after the model has changed, so it can read the new state at once.
 * LabelModel notifies in the same way about a single text.
 */
#include "archive/list_models.h"

#include <QHash>
#include <algorithm>

namespace vimo {

bool EntryList::SortsBefore(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

QString EntryList::text(int index) const {
    return valid(index) ? entries_[static_cast<size_t>(index)].text : QString();
}

QStringList EntryList::texts() const {
    QStringList all;
    all.reserve(count());
    for (const Entry& entry : entries_)
        all << entry.text;
    return all;
}

int EntryList::indexOf(const QString& text) const {
    for (int i = 0; i < count(); ++i) {
        if (entries_[static_cast<size_t>(i)].text == text)
            return i;
    }
    return -1;
}

int EntryList::sortedPlace(const QString& text) const {
    // After any equal entries, so equal texts keep the order they were added in.
    const auto it = std::upper_bound(
        entries_.begin(), entries_.end(), text,
        [](const QString& value, const Entry& entry) { return SortsBefore(value, entry.text); });
    return static_cast<int>(it - entries_.begin());
}

void EntryList::insertAt(int index, Entry entry) {
    entries_.insert(entries_.begin() + index, std::move(entry));
    // The same entry stays current: with 2 current, an insertion at 1 makes it 3. No
    // CurrentChanged is sent for this shift, so a listener has to allow for it on Inserted.
    if (current_ >= index)
        ++current_;
    notify(Change::Inserted, index);
}

int EntryList::add(const QString& text) {
    const int index = order_ == Order::Sorted ? sortedPlace(text) : count();
    insertAt(index, Entry{text, false});
    return index;
}

void EntryList::update(const QStringList& texts) {
    QStringList wanted = texts;
    // The walk below compares wanted with the entries side by side, so both need the same order.
    if (order_ == Order::Sorted)
        std::stable_sort(wanted.begin(), wanted.end(), SortsBefore);
    // How often each text is still wanted from here on: an entry no longer wanted goes, one
    // wanted later stays while the missing ones are put before it.
    QHash<QString, int> remaining;
    for (const QString& text : wanted)
        ++remaining[text];
    int at = 0;
    // Entries before at are finished. From A, B, D to A, C, D: A matches; B is no longer wanted
    // and goes; D is still wanted, so C is put in before it; then D matches and keeps its
    // selection.
    for (const QString& text : wanted) {
        while (at < count() && entries_[static_cast<size_t>(at)].text != text &&
               remaining.value(entries_[static_cast<size_t>(at)].text) == 0)
            removeAt(at);
        if (at == count() || entries_[static_cast<size_t>(at)].text != text)
            insertAt(at, Entry{text, false});
        --remaining[text];
        ++at;
    }
    // Entries past the last wanted one go. From A, B to B, A in a list kept as added, a new,
    // unselected B goes in first and the old B is removed here.
    while (count() > at)
        removeAt(count() - 1);
}

void EntryList::assign(const QStringList& texts) {
    entries_.clear();
    entries_.reserve(static_cast<size_t>(texts.size()));
    for (const QString& text : texts)
        entries_.push_back(Entry{text, false});
    if (order_ == Order::Sorted) {
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return SortsBefore(a.text, b.text);
        });
    }
    current_ = -1;
    notify(Change::Reset, -1);
}

void EntryList::clear() {
    entries_.clear();
    current_ = -1;
    notify(Change::Reset, -1);
}

void EntryList::removeAt(int index) {
    if (!valid(index))
        return;
    entries_.erase(entries_.begin() + index);
    // Removing the current entry leaves none current instead of passing the mark to a neighbour;
    // as in insertAt, no CurrentChanged is sent.
    if (current_ == index)
        current_ = -1;
    else if (current_ > index)
        --current_;
    notify(Change::Removed, index);
}

void EntryList::setText(int index, const QString& text) {
    if (!valid(index))
        return;
    if (order_ == Order::AsAdded) {
        entries_[static_cast<size_t>(index)].text = text;
        notify(Change::TextChanged, index);
        return;
    }
    // Copied before removeAt destroys it, so the selection flag survives the move.
    Entry entry = entries_[static_cast<size_t>(index)];
    const bool wasCurrent = current_ == index;
    removeAt(index);
    entry.text = text;
    const int place = sortedPlace(text);
    insertAt(place, entry);
    // Inserted says nothing of the flag, and removeAt has cleared the current entry, so both are
    // reported anew.
    if (entry.selected)
        notify(Change::SelectionChanged, place);
    if (wasCurrent)
        setCurrent(place);
}

bool EntryList::isSelected(int index) const {
    return valid(index) && entries_[static_cast<size_t>(index)].selected;
}

void EntryList::setSelected(int index, bool selected) {
    // Setting the same state again is silent, so a listener that writes it back does not start a
    // loop.
    if (!valid(index) || entries_[static_cast<size_t>(index)].selected == selected)
        return;
    entries_[static_cast<size_t>(index)].selected = selected;
    notify(Change::SelectionChanged, index);
}

void EntryList::clearSelection() {
    bool changed = false;
    for (Entry& entry : entries_) {
        changed = changed || entry.selected;
        entry.selected = false;
    }
    if (changed)
        notify(Change::SelectionChanged, -1);
}

QList<int> EntryList::selectedIndexes() const {
    QList<int> selected;
    for (int i = 0; i < count(); ++i) {
        if (entries_[static_cast<size_t>(i)].selected)
            selected << i;
    }
    return selected;
}

void EntryList::setCurrent(int index) {
    const int next = valid(index) ? index : -1;
    if (next == current_)
        return;
    current_ = next;
    notify(Change::CurrentChanged, current_);
}

void EntryList::notify(Change::Kind kind, int index) const {
    if (listener_)
        listener_(Change{kind, index});
}

void LabelModel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    if (listener_)
        listener_();
}

} // namespace vimo
