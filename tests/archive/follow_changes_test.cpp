// Two programs on one database, on both stores: what one changes shows in the other's lists
// without a click (Catalogue::FollowChanges, when ArchiveDatabase::ChangedElsewhere says so),
// the entries that stay keeping their selection.

#include "archive/catalogue.h"
#include "tests/archive/db_test_util.h"
#include "tests/archive/stores.h"
#include "tests/support/scripted_ui.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace vimo::testing {
namespace {

// Puts two programs, each with its own ui, state, connection and catalogue, on one store and
// checks that changes made through one reach the lists of the other. A test changes the store
// through a_, then b_.Follow() polls until its database reports a change from elsewhere and lets
// the catalogue update its lists. Both programs must have opened the store and filled their lists
// first. In Program, the declaration order matters, because helpers and catalogue are constructed
// from the members above them. The last test exercises the list update alone, without a store.
struct Program {
    ScriptedUi ui;
    AppState state;
    CommandHelpers helpers{state, ui};
    ArchiveDatabase db;
    Catalogue catalogue{state, helpers, db};

    // What the idle timer does, until the change arrives (a server's notice travels).
    bool Follow() {
        QElapsedTimer waited;
        waited.start();
        while (!db.ChangedElsewhere()) {
            // Gives up after 3 seconds, so a change that never shows fails the caller's ASSERT
            // instead of hanging the run.
            if (waited.elapsed() > 3000)
                return false;
            QThread::msleep(20);
        }
        catalogue.FollowChanges();
        return true;
    }
};

class FollowChangesTest : public TempFolder, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override {
        VIMO_NEW_DATABASE(
            name_, NewStore(GetParam(), Path(QStringLiteral("vimo20.mdb")), &skip_, &error_));
        // Both programs are connected before a test changes anything, so later changes have to
        // arrive as changes and not through the first filling of the lists.
        for (Program* program : {&a_, &b_}) {
            ASSERT_EQ(program->db.OpenArchiveDatabase(name_), 0);
            program->catalogue.FillArchiveList();
        }
        b_.db.ChangedElsewhere(); // where b starts counting
    }

    // The replies are queued before the command starts, because the scripted ui must have them
    // ready when the command asks.
    void Create(Program& program, const QString& name) {
        program.ui.inputs.push_back(name);
        program.ui.answers.push_back(AnswerNo); // no password
        program.catalogue.CreateNewArchiveCommand();
    }
    // Inserts the row directly, with no preview or file bytes. The FileSize of 10 is where the
    // "(10 bytes)" in the expected lines comes from.
    void AddMember(Program& program, int archive, const QString& name) {
        ASSERT_TRUE(
            program.db.Execute(QStringLiteral("INSERT INTO Graphics (ArchiveNumber, Name, "
                                              "FileSize, PreviewSize) VALUES (?, ?, 10, 0)"),
                               {archive, name}));
    }
    // Looks the entry up by name, since its index depends on which other archives exist, and makes
    // it current before opening.
    void OpenInB(const QString& name) {
        EntryList& archives = b_.catalogue.archiveList();
        archives.setCurrent(archives.indexOf(name));
        b_.catalogue.OpenArchive();
        ASSERT_EQ(b_.state.currentArchiveName, name);
    }

    QString name_;
    Program a_;
    Program b_;
};

TEST_P(FollowChangesTest, ArchivesMadeAndDeletedElsewhereShowKeepingTheSelection) {
    Create(a_, QStringLiteral("cats"));
    ASSERT_TRUE(b_.Follow());
    Create(a_, QStringLiteral("dogs"));
    ASSERT_TRUE(b_.Follow());
    EXPECT_EQ(b_.catalogue.archiveList().texts(),
              (QStringList{QStringLiteral("cats"), QStringLiteral("dogs")}));
    // Index 1 is dogs. Once ants is listed ahead of it, dogs stands at 2, and the selection must
    // be found there; a selection kept by position would have moved to cats.
    b_.catalogue.archiveList().setSelected(1, true);
    Create(a_, QStringLiteral("ants"));
    ASSERT_TRUE(b_.Follow());
    EXPECT_EQ(
        b_.catalogue.archiveList().texts(),
        (QStringList{QStringLiteral("ants"), QStringLiteral("cats"), QStringLiteral("dogs")}));
    EXPECT_EQ(b_.catalogue.archiveList().selectedIndexes(), QList<int>{2});
}

TEST_P(FollowChangesTest, TheOpenArchivesMembersFollowAndItsDeletionClosesIt) {
    Create(a_, QStringLiteral("cats"));
    ASSERT_TRUE(b_.Follow());
    OpenInB(QStringLiteral("cats"));
    const int number = b_.state.currentArchiveNumber;
    AddMember(a_, number, QStringLiteral("b.bmp"));
    AddMember(a_, number, QStringLiteral("d.bmp"));
    ASSERT_TRUE(b_.Follow());
    ASSERT_EQ(b_.catalogue.memberList().count(), 2);
    b_.catalogue.memberList().setSelected(1, true); // d.bmp
    AddMember(a_, number, QStringLiteral("a.bmp"));
    ASSERT_TRUE(b_.Follow());
    EXPECT_EQ(b_.catalogue.memberList().texts(),
              (QStringList{QStringLiteral("a.bmp (10 bytes):"), QStringLiteral("b.bmp (10 bytes):"),
                           QStringLiteral("d.bmp (10 bytes):")}));
    EXPECT_EQ(b_.catalogue.memberList().selectedIndexes(), QList<int>{2});
    EXPECT_EQ(b_.catalogue.archiveLabel().text(), QStringLiteral("Contents of cats: 3 files"));

    // The members go first, then the archive's own row. b_ has this archive open, so following
    // must also clear its current archive, its member list and its label.
    ASSERT_TRUE(a_.db.DeleteMembers(number, std::nullopt));
    ASSERT_TRUE(a_.db.Execute(QStringLiteral("DELETE FROM Archives WHERE Number=?"), {number}));
    ASSERT_TRUE(b_.Follow());
    EXPECT_TRUE(b_.catalogue.archiveList().texts().isEmpty());
    EXPECT_TRUE(b_.state.currentArchiveName.isEmpty());
    EXPECT_EQ(b_.catalogue.memberList().count(), 0);
    EXPECT_EQ(b_.catalogue.archiveLabel().text(), kNoArchiveChosen);
}

TEST_P(FollowChangesTest, AProgramsOwnChangesAreNotNewsToIt) {
    Create(b_, QStringLiteral("cats"));
    // Leaves time for a notice to travel. Without the pause, a false answer could merely mean that
    // the notice had not arrived yet.
    QThread::msleep(200);
    EXPECT_FALSE(b_.db.ChangedElsewhere());
}

INSTANTIATE_TEST_SUITE_P(Stores, FollowChangesTest, ::testing::Values(Store::File, Store::Server),
                         StoreName);

TEST(EntryListUpdate, OnlyTheEntriesThatDifferAreInsertedOrRemoved) {
    EntryList list;
    list.assign({"a", "b", "c", "d"});
    list.setSelected(0, true);
    list.setSelected(3, true);
    list.setCurrent(3);
    std::vector<EntryList::Change::Kind> changes;
    list.setListener(
        [&changes](const EntryList::Change& change) { changes.push_back(change.kind); });
    // Here b gives way to x and e is added at the end. The entries a and d keep their indexes 0
    // and 3, and with them the selection and the current entry.
    list.update({"a", "x", "c", "d", "e"});
    EXPECT_EQ(list.texts(), (QStringList{"a", "x", "c", "d", "e"}));
    EXPECT_EQ(list.selectedIndexes(), (QList<int>{0, 3}));
    EXPECT_EQ(list.current(), 3);
    // A Reset would announce the whole list as new, although three of its entries stayed.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), EntryList::Change::Reset), 0);
    list.update({});
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.current(), -1);
}

} // namespace
} // namespace vimo::testing
