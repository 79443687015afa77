/*
 * Reads the files of one folder that match a wildcard pattern and keeps a selection and a current
 * entry over them. Setting the folder or pattern drops the listing; it is read again at once or,
 * on demand, by the first call that needs the entries. The selection is a flag in each entry and
 * the current entry an index, so a new listing loses both unless, as in Refresh, they are carried
 * over by name.
 */
#include "browser/file_pane.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace vimo {

QStringList ListMatchingFiles(const QString& folder, const QString& pattern) {
    QStringList filters;
    for (const QString& part : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            filters << part.trimmed();
    // With no name filters QDir would return every file, and an empty folder name would mean the
    // process's current directory.
    if (filters.isEmpty() || folder.isEmpty())
        return {};
    // Without QDir::CaseSensitive the name filters ignore case; QDir::Files alone leaves
    // out folders, broken links and device files.
    QDir dir(folder);
    dir.setNameFilters(filters);
    dir.setFilter(QDir::Files);
    QStringList names;
    for (const QFileInfo& info : dir.entryInfoList())
        if (info.isFile())
            names << info.fileName();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only in case, such as "A.gif" and "a.gif", still get a fixed order.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

FilePane::FilePane(const QString& folder, const QString& pattern, PaneListing listing)
    : folder_(folder), pattern_(pattern), onDemand_(listing == PaneListing::OnDemand) {
    SetFolder(folder);
}

void FilePane::SetFolder(const QString& folder) {
    folder_ = folder;
    entries_.clear();
    current_ = -1;
    listed_ = false;
    if (!onDemand_)
        List();
}

void FilePane::List() const {
    entries_.clear();
    current_ = -1;
    for (const QString& name : ListMatchingFiles(folder_, pattern_))
        entries_.push_back({name, false});
    listed_ = true;
}

void FilePane::SetPattern(const QString& pattern) {
    pattern_ = pattern;
    SetFolder(folder_);
}

void FilePane::Refresh() {
    // Nothing of a folder not listed yet has been seen: its first look lists it as it is.
    if (!listed_)
        return;
    // Positions shift when files come and go, so names are remembered: with b.gif current at index
    // 1, deleting a.gif before it makes the current index 0.
    const QStringList selectedList = SelectedNames();
    const QSet<QString> selected(selectedList.begin(), selectedList.end());
    const QString currentName = current_ >= 0 ? entries_[current_].name : QString();
    entries_.clear();
    current_ = -1;
    for (const QString& name : ListMatchingFiles(folder_, pattern_)) {
        if (name == currentName)
            current_ = static_cast<int>(entries_.size());
        entries_.push_back({name, selected.contains(name)});
    }
}

void FilePane::SetSelected(int index, bool selected) {
    // count() lists an on-demand folder first, so entries_ is filled before it is indexed.
    if (index >= 0 && index < count())
        entries_[index].selected = selected;
}

void FilePane::ClearSelection() {
    EnsureListed();
    for (FileEntry& entry : entries_)
        entry.selected = false;
}

QStringList FilePane::SelectedNames() const {
    QStringList names;
    for (const FileEntry& entry : entries())
        if (entry.selected)
            names << entry.name;
    return names;
}

QStringList FilePane::SelectNames(const QStringList& names) {
    ClearSelection();
    QStringList found;
    // ClearSelection listed the folder.
    for (const QString& name : names) {
        const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const FileEntry& e) { return e.name == name; });
        // Unknown and repeated names are skipped: b, x, b, a over the entries a, b selects both,
        // returns b, a and makes index 1 current.
        if (entry == entries_.end() || found.contains(name))
            continue;
        if (found.isEmpty())
            SetCurrent(static_cast<int>(entry - entries_.begin()));
        entry->selected = true;
        found << name;
    }
    return found;
}

void FilePane::SetCurrent(int index) {
    // count() may list the folder, which resets current_, so the new value is stored only
    // afterwards.
    current_ = index >= 0 && index < count() ? index : -1;
}

} // namespace vimo
