#pragma once
// The file pane's model: the graphic files of one folder, with extended selection (any
// set of selected entries) and a current entry (the one with the focus, which need not be
// selected).

#include "browser/pane_listing.h"
#include "core/image_types.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace vimo {

// The file pane's pattern: every graphic type.
inline const QString kGraphicFilePattern = GraphicFilePattern();

struct FileEntry {
    QString name; // bare file name
    bool selected = false;
};

class FilePane {
public:
    // Lists the folder with the graphic pattern, at once or on the first look.
    explicit FilePane(const QString& folder, const QString& pattern = kGraphicFilePattern,
                      PaneListing listing = PaneListing::AtOnce);

    // Lists another folder; the selection and the current entry are cleared.
    void SetFolder(const QString& folder);
    // A list of wildcards separated by ";", matched whatever the case; re-reads the folder.
    void SetPattern(const QString& pattern);
    // Re-reads the folder, so that added, renamed and deleted files show as they are now.
    // Entries that are still there keep their selection, and the current entry stays
    // current while it exists.
    void Refresh();

    const QString& folder() const { return folder_; }
    const QString& pattern() const { return pattern_; }
    const std::vector<FileEntry>& entries() const {
        EnsureListed();
        return entries_;
    }
    int count() const { return static_cast<int>(entries().size()); }

    // Selection; indexes out of range are ignored.
    void SetSelected(int index, bool selected);
    void ClearSelection();
    // Names of the selected entries, in list order.
    QStringList SelectedNames() const;
    // Selects the entries of these names, and nothing else, and makes the first one found
    // current. The names found, in the order given, each once.
    QStringList SelectNames(const QStringList& names);
    // The current entry; -1 for none.
    int current() const {
        EnsureListed();
        return current_;
    }
    void SetCurrent(int index);

private:
    // Reads the folder into the entries, none selected or current.
    void List() const;
    // Lists a folder not read since it was set (listed on demand).
    void EnsureListed() const {
        if (!listed_)
            List();
    }

    QString folder_;
    QString pattern_;
    bool onDemand_ = false;
    // The listing, made on the first look when on demand.
    mutable bool listed_ = false;
    mutable std::vector<FileEntry> entries_;
    mutable int current_ = -1;
};

// The names of the regular files (or links to them) in a folder that match a pattern of
// ";"-separated wildcards whatever the case, sorted without regard to case. Hidden files
// are left out. Empty when the folder cannot be read.
QStringList ListMatchingFiles(const QString& folder, const QString& pattern);

} // namespace vimo
