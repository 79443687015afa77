#pragma once
// The archive catalogue: the list of archives of the open database, creating, opening and
// deleting archives, and the member list of the current archive with its label. Commands
// act on the models below; the main window and the command-line program only mirror them.

#include "archive/database.h"
#include "archive/list_models.h"
#include "archive/password_dialogs.h"
#include "core/app_state.h"
#include "core/command_helpers.h"

#include <QLocale>
#include <QString>

#include <functional>

namespace vimo {

inline const QString kNoArchiveChosen = QStringLiteral("No Archive Chosen");
// The member lines of one archive (bound: its number). Every column it reads is held by the
// member index of a new database, so listing never reads a table row.
inline const QString kMemberListQuery =
    QStringLiteral("SELECT rowid, ArchiveNumber, Name, FileSize, Description FROM Graphics "
                   "WHERE ArchiveNumber=? ORDER BY Name");

// A file size with its digits in groups of three, joined by the locale's group separator
// ("12,345" in English, "0" for an empty file).
QString FormatFileSize(qint64 size, const QLocale& locale = QLocale());
// One entry of the member list: name, " (", the size, " bytes):" and the description.
QString MemberLine(const QString& name, qint64 size, const QString& description,
                   const QLocale& locale = QLocale());
// "Contents of NAME: N files" ("1 file" for one member).
QString ContentsLabel(const QString& archiveName, int32_t memberCount);

class Catalogue {
public:
    // All three outlive the catalogue. Member lines use the default QLocale (the user's).
    Catalogue(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db);
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // listArchives: archive names, kept sorted by the list itself.
    EntryList& archiveList() { return archives_; }
    // listFiles: member lines of the current archive, in the order of the query.
    EntryList& memberList() { return members_; }
    // labelArchive.
    LabelModel& archiveLabel() { return label_; }
    FormGetModel& formGet() { return formGet_; }
    FormPasswordModel& formPassword() { return formPassword_; }
    CommandHelpers& helpers() { return helpers_; }

    // Empties the archive list and fills it with every archive's name. At start-up, after
    // another database became current and after archives were deleted.
    void FillArchiveList();

    // "Create New Archive": asks for a name; an empty or cancelled answer does nothing.
    void CreateNewArchiveCommand();
    // Creates the archive (after the duplicate test and the password question) and makes
    // it current with an empty member list.
    void CreateArchive(const QString& name);

    // Double click in the archive list: makes the current entry's archive current, after
    // its password when it has one. Does nothing while a command runs.
    void OpenArchive();
    // Refills the member list, memberCount and the label for the current archive.
    void ListMembers();
    // Shows what other programs changed in the database: the archive list and the open
    // archive's member list updated in place (the entries that stay keep their selection, the
    // lists their scroll position); the current archive forgotten, as after "Delete", when it
    // was deleted elsewhere. Reads through no slot; run only between commands.
    void FollowChanges();

    // Deletes the selected archives and their members, after one question and each
    // protected archive's password.
    void DeleteSelectedArchives();
    // "Delete" of the "Archive Commands" menu: runs under the in-command flag.
    void DeleteArchiveMenuCommand();
    // The Delete key in the archive list: only when no command runs, and without the flag.
    void DeleteKeyInArchiveList();

    // No archive is current: empty member list, no name, "No Archive Chosen".
    void ForgetCurrentArchive();

    // Asks formGet for the password of an archive whose stored value is `stored`. True
    // when it was typed correctly; false after Cancel (silently) or a wrong password (with
    // the error box).
    bool AskArchivePassword(const QString& stored);
    // The same for archive `number`, opening its key: a key record is unsealed with the
    // password; an older stored value (an Argon2id string, or a password a database made
    // elsewhere kept in the clear) is checked and replaced by a new key record for the same
    // password. nullopt after Cancel, a wrong password, or when the new record could not be
    // made or stored (with the error box).
    std::optional<ArchiveKey> AskArchiveKey(int32_t number, const QString& stored);

private:
    // Shows formGet and checks what was typed with `matches`; false after Cancel (silently)
    // or when it does not match (with the error box). The typed text is cleared either way.
    bool AskTypedPassword(const std::function<bool(const QString& typed)>& matches);
    // Deletes one archive's row and its members in one transaction; false when either
    // could not be deleted (then neither was).
    bool DeleteArchiveRows(const QString& name);

    AppState& state_;
    ArchiveDatabase& db_;
    CommandHelpers& helpers_;
    EntryList archives_{EntryList::Order::Sorted};
    EntryList members_{EntryList::Order::AsAdded};
    LabelModel label_{kNoArchiveChosen};
    FormGetModel formGet_;
    FormPasswordModel formPassword_;
};

} // namespace vimo
