/*
 * Extracts, deletes and describes the selected lines of the member list. The list holds only text,
 * so ParseMemberLine turns a line back into name, size and description before the database is
 * asked to act. Extracting fetches a copy and renames it into place, deleting goes by name and
 * then lists the archive again, and describing updates the row before it rewrites the line. Events
 * run inside these loops, so the list and the current archive may change between steps.
 */
#include "archive/member_commands.h"

#include "archive/blob_transfer.h"
#include "archive/catalogue.h"
#include "archive/database.h"
#include "browser/file_helpers.h"

#include <QFile>

#include <cstdio>

namespace vimo {

namespace {

const QString kOpenSize = QStringLiteral(" (");
const QString kCloseSize = QStringLiteral(" bytes):");

// The size field as FormatFileSize writes it: ASCII digits (after an optional minus) with
// the locale's group separator between groups. nullopt when the text is anything else.
std::optional<int32_t> ReadSize(QString field, const QLocale& locale) {
    // Separators go wherever they stand: "1,234" reads as 1234, and so does "1.234" in a locale
    // that groups with a period.
    field.remove(locale.groupSeparator());
    field.remove(QLatin1Char(','));
    const bool negative = field.startsWith(QLatin1Char('-'));
    const QStringView digits = QStringView(field).mid(negative ? 1 : 0);
    if (digits.isEmpty())
        return std::nullopt;
    // Checked one by one because toLongLong would also take spaces around the number or a plus
    // sign.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qlonglong value = field.toLongLong(&ok);
    if (!ok || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

// A name or description may itself hold the marks around the size, so a line can split in several
// ways. "a (5 bytes):b.jpg (1,234 bytes):red" gives first the name "a" with size 5, then the name
// "a (5 bytes):b.jpg" with size 1234 and description "red". isMember picks between them; without
// it, or when it accepts none, the first split is taken.
MemberEntry ParseMemberLine(const QString& line, const QLocale& locale,
                            const std::function<bool(const MemberEntry&)>& isMember) {
    std::optional<MemberEntry> first;
    for (qsizetype close = line.indexOf(kCloseSize); close >= 0;
         close = line.indexOf(kCloseSize, close + 1)) {
        // The nearest opening mark is used, so an earlier bracket stays in the name: "cat (old)
        // (120 bytes):" splits at the second.
        const qsizetype open = line.lastIndexOf(kOpenSize, close - 1);
        if (open < 0)
            continue;
        const std::optional<int32_t> size =
            ReadSize(line.mid(open + kOpenSize.size(), close - open - kOpenSize.size()), locale);
        if (!size)
            continue;
        MemberEntry entry{line.left(open), *size, line.mid(close + kCloseSize.size())};
        if (!isMember || isMember(entry))
            return entry;
        if (!first)
            first = entry;
    }
    if (first)
        return *first;
    // Not a member line at all: the text up to its first colon (or all of it) as the name.
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {line, 0, QString()};
    // For "x (y):z" the name is "x", the size 0 and the description "z"; "note:old" gives the name
    // "note".
    const qsizetype open = line.lastIndexOf(kOpenSize, colon);
    return {line.left(open >= 0 ? open : colon), 0, line.mid(colon + 1)};
}

bool IsSafeMemberName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// A current line is required, not a selected one, so a command can pass this test and still find
// nothing selected.
bool MemberMenuEnabled(const EntryList& memberList) {
    return !memberList.isEmpty() && memberList.current() >= 0 &&
           memberList.current() < memberList.count();
}

MemberCommands::MemberCommands(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db,
                               Catalogue& catalogue, std::function<void()> refreshFilePane)
    : state_(state), helpers_(helpers), db_(db), catalogue_(catalogue),
      members_(catalogue.memberList()), refreshFilePane_(std::move(refreshFilePane)),
      formDesc_(state, helpers) {}

// Asks the database which split is right: a row of the current archive must have both the name and
// the size. The query uses slot 0, so a caller cannot rely on that slot across the call. The
// result lives in entry_ and the next call overwrites it, so callers copy what they keep.
const MemberEntry& MemberCommands::ParseMemberLine(int index) {
    entry_ = vimo::ParseMemberLine(members_.text(index), QLocale(), [this](const MemberEntry& e) {
        db_.OpenSlot(QStringLiteral("SELECT FileSize FROM Graphics WHERE ArchiveNumber=? AND "
                                    "Name=?"),
                     0, {state_.currentArchiveNumber, e.name});
        return !db_.SlotAtEnd(0) && db_.FieldLongAt(0, 0) == e.size;
    });
    return entry_;
}

bool MemberCommands::UpdateMemberMenu() const {
    return MemberMenuEnabled(members_);
}

bool MemberCommands::ArchiveChosen() {
    if (!state_.currentArchiveName.isEmpty())
        return true;
    helpers_.ShowError(kNoArchiveChosenYet);
    return false;
}

QList<int> MemberCommands::SelectedEntries() {
    QList<int> selected;
    for (int i = 0; i < members_.count(); ++i) {
        // Events may change the list or the selection meanwhile, so count() is read again on every
        // round.
        helpers_.PendingEvents();
        if (members_.isSelected(i))
            selected << i;
    }
    return selected;
}

void MemberCommands::ExtractCommand() {
    if (!ArchiveChosen() || !MemberMenuEnabled(members_))
        return;
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    const QList<int> selected = SelectedEntries();
    if (selected.isEmpty())
        return;

    helpers_.ShowProgress(0);
    QStringList extracted;
    int k = 0;
    for (int index : selected) {
        helpers_.PendingEvents();
        const QString name = ParseMemberLine(index).name;
        helpers_.SetStatus(QStringLiteral("Extracting ") + name + QStringLiteral("..."));
        // Counted before the work, so with 4 members the bar shows 25 during the first and 100
        // during the last.
        ++k;
        helpers_.ShowProgress(100.0 * k / selected.size());
        if (ExtractOne(name))
            extracted << name;
    }
    helpers_.HideProgress();
    helpers_.SetStatus(QString());
    if (!extracted.isEmpty())
        helpers_.Box(BoxStyle::Plain, QStringLiteral("The following files were extracted: ") +
                                          extracted.join(QLatin1Char(',')));
    if (refreshFilePane_)
        refreshFilePane_();
}

bool MemberCommands::ExtractOne(const QString& name) {
    // A database made elsewhere may hold any name; only a plain file name may be written,
    // so nothing ever lands outside the current folder.
    if (!IsSafeMemberName(name)) {
        helpers_.ShowError(QStringLiteral("Invalid member name: ") + name);
        return false;
    }
    const FetchResult fetched =
        BlobTransfer(state_, helpers_, db_).FetchMemberFile(name, state_.currentFolder);
    if (!fetched.ok()) {
        helpers_.ShowError(fetched.error);
        return false;
    }
    // Joined without a separator, so currentFolder has to end with one.
    const QString target = state_.currentFolder + name;
    // Decides which rename is used. ::rename replaces an existing file and serves the case the
    // user has agreed to; QFile::rename refuses one, so a file that turns up after this test is
    // not overwritten unasked.
    const bool replacing = IsFileAt(target);
    if (replacing) {
        helpers_.BusyOff();
        helpers_.ui().beep();
        if (helpers_.AskYesNo(QLatin1Char('\'') + target +
                              QStringLiteral("' already exists.  Do you want to overwrite it?")) !=
            AnswerYes) {
            QFile::remove(fetched.path);
            return false;
        }
    }
    // The member stays in the archive, so a copy that cannot take its name is only removed.
    // A file being replaced is swapped for the copy in one rename, so it is never lost.
    const bool renamed = replacing ? ::rename(QFile::encodeName(fetched.path).constData(),
                                              QFile::encodeName(target).constData()) == 0
                                   : QFile::rename(fetched.path, target);
    if (!renamed) {
        QFile::remove(fetched.path);
        helpers_.ShowError(QStringLiteral("Couldn't extract '") + name + QStringLiteral("' to '") +
                           target + QLatin1Char('\''));
        return false;
    }
    return true;
}

void MemberCommands::DeleteMenuCommand() {
    if (!ArchiveChosen() || members_.current() < 0)
        return;
    CommandGuard guard(state_);
    if (guard.active())
        DeleteSelectedMembers();
}

// Unlike the menu command this tests the flag without setting it, so DeleteSelectedMembers has to
// allow for other commands running in its pauses.
void MemberCommands::DeleteKeyInMemberList() {
    if (state_.inCommand == 1)
        return;
    DeleteSelectedMembers();
}

void MemberCommands::DeleteSelectedMembers() {
    if (members_.isEmpty() || state_.currentArchiveName.isEmpty())
        return;
    // The Delete key runs without the in-command flag, so another archive may be opened
    // while events run: the names are those of the archive current now.
    const int32_t archiveNumber = state_.currentArchiveNumber;
    const QList<int> selected = SelectedEntries();
    if (selected.isEmpty() || state_.currentArchiveNumber != archiveNumber)
        return;
    QStringList names;
    // Indexes become names before the question, as the list may change while it is shown; from
    // here on the deletion goes by archive number and name alone.
    for (int index : selected)
        names << ParseMemberLine(index).name;
    if (helpers_.AskYesNo(QStringLiteral("Do you really want to delete '") +
                          names.join(QStringLiteral(", ")) +
                          QStringLiteral("' from the archive?")) != AnswerYes)
        return;

    helpers_.BusyOn();
    for (const QString& name : names) {
        helpers_.PendingEvents();
        db_.DeleteMembers(archiveNumber, name);
        db_.PendingEvents();
    }
    catalogue_.ListMembers();
    helpers_.BusyOff();
}

void MemberCommands::DescribeCommand() {
    if (!ArchiveChosen() || !MemberMenuEnabled(members_))
        return;
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    // Rewriting a line can change the current index, so it is put back at the end; setCurrent
    // turns an index past the end into none.
    const int remembered = members_.current();
    for (int i = 0; i < members_.count(); ++i) {
        helpers_.PendingEvents();
        if (!members_.isSelected(i))
            continue;
        // A copy, since the entry behind the returned reference would not survive another parse
        // while the dialog is open.
        const MemberEntry member = ParseMemberLine(i);
        formDesc_.setCaption(QStringLiteral("Describe '") + member.name + QLatin1Char('\''));
        formDesc_.setTextDesc(member.description);
        formDesc_.setStopVisible(true);
        formDesc_.Show();
        helpers_.ui().showModal(formDesc_);
        // Stop ends the run but keeps the descriptions saved so far; Cancel and the close box skip
        // only this member.
        if (state_.lastResult == FormDescModel::kStop)
            break;
        if (state_.lastResult != FormDescModel::kOk)
            continue;
        const QString text = formDesc_.textDesc();
        // A protected archive's descriptions are stored sealed.
        const std::optional<QString> stored =
            StoredDescription(db_.KeyOf(state_.currentArchiveNumber), member.name, text);
        // An UPDATE that finds no row still succeeds, so the count tells whether the member was
        // there to be changed.
        int64_t changed = 0;
        // The line is rewritten only when the row really holds the new text.
        if (!stored ||
            !db_.Execute(QStringLiteral("UPDATE Graphics SET Description=? WHERE "
                                        "ArchiveNumber=? AND Name=?"),
                         {*stored, state_.currentArchiveNumber, member.name}, &changed) ||
            changed == 0) {
            helpers_.ShowError(QStringLiteral("The description of '") + member.name +
                               QStringLiteral("' could not be saved."));
            continue;
        }
        members_.setText(i, MemberLine(member.name, member.size, text));
    }
    members_.setCurrent(remembered);
}

} // namespace vimo
