#pragma once
// The commands on the members of the current archive: extracting them into the current
// disk folder, deleting them, describing them, and reading member lines back into names,
// sizes and descriptions. The member list of the catalogue is the list they act on.

#include "archive/form_desc_model.h"
#include "core/app_state.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>

namespace vimo {

class ArchiveDatabase;
class Catalogue;
class CommandHelpers;
class EntryList;

inline const QString kNoArchiveChosenYet =
    QStringLiteral("You haven't chosen an archive file yet.");

// One member line read back.
struct MemberEntry {
    QString name;
    int32_t size = 0;
    QString description;
};

// Reads a member line (name, " (", size, " bytes):", description) written with the same
// locale. Names may hold " (" and descriptions colons. When a name itself holds a whole
// size field (" (5 bytes):") the line has more than one reading: each is offered to
// isMember in order and the first it accepts wins; without isMember, or when it accepts
// none, the first reading (the first " bytes):") wins.
MemberEntry ParseMemberLine(const QString& line, const QLocale& locale = QLocale(),
                            const std::function<bool(const MemberEntry&)>& isMember = {});

// A member name may become a file of the current folder only when it is a plain file name:
// not empty, not "." or "..", without "/" or "\".
bool IsSafeMemberName(const QString& name);

// Whether the five items of the member list's pop-up are enabled: the list has entries and
// a current entry.
bool MemberMenuEnabled(const EntryList& memberList);

class MemberCommands {
public:
    // All outlive the commands. refreshFilePane re-reads the file pane after extracting.
    MemberCommands(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db,
                   Catalogue& catalogue, std::function<void()> refreshFilePane = {});
    MemberCommands(const MemberCommands&) = delete;
    MemberCommands& operator=(const MemberCommands&) = delete;

    // formDesc, which the describe command shows and the member search borrows.
    FormDescModel& formDesc() { return formDesc_; }

    // Reads entry index of the member list into entry(); an ambiguous line is settled by
    // the members the current archive holds.
    const MemberEntry& ParseMemberLine(int index);
    const MemberEntry& entry() const { return entry_; }

    // Enabling of the member pop-up; true when its five items are enabled.
    bool UpdateMemberMenu() const;

    // "Extract": writes the selected members into the current folder under their names.
    void ExtractCommand();
    // "Delete" of the pop-up: under the in-command flag.
    void DeleteMenuCommand();
    // The Delete key in the member list: only when no command runs, without the flag.
    void DeleteKeyInMemberList();
    // Deletes the selected members after one question, then re-reads the member list.
    void DeleteSelectedMembers();
    // "Describe": offers formDesc for each selected member in turn.
    void DescribeCommand();

private:
    bool ArchiveChosen();
    QList<int> SelectedEntries();
    // Extracts one member; true when it now stands in the current folder.
    bool ExtractOne(const QString& name);

    AppState& state_;
    CommandHelpers& helpers_;
    ArchiveDatabase& db_;
    Catalogue& catalogue_;
    EntryList& members_;
    std::function<void()> refreshFilePane_;
    FormDescModel formDesc_;
    MemberEntry entry_;
};

} // namespace vimo
