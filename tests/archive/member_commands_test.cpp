// Extracting, deleting and describing archive members, and reading member lines back.

#include "archive/member_commands.h"
#include "catalogue_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <climits>

namespace vimo::testing {
namespace {

// --- Reading member lines -------------------------------------------------------------

TEST(ParseMemberLine, ReadsTheLinesOfTheListBack) {
    // A line is cut at its first complete size field, a number and "bytes" in parentheses followed
    // by a colon. The "(2)" in the third line is no such field, so it stays in the name, and the
    // later "(1 bytes):" falls inside the description.
    const struct {
        const char* line;
        const char* name;
        int32_t size;
        const char* description;
    } cases[] = {
        {"cat.gif (12,345 bytes):our cat", "cat.gif", 12345, "our cat"},
        {"my cat.gif (512 bytes):", "my cat.gif", 512, ""},
        {"cat (2).gif (0 bytes):a: b (1 bytes): c", "cat (2).gif", 0, "a: b (1 bytes): c"},
    };
    // The locale is given outright because it decides how "12,345" reads: the comma groups
    // thousands in US English but marks decimals in German.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const auto& c : cases) {
        const MemberEntry entry = ParseMemberLine(QString::fromUtf8(c.line), english);
        EXPECT_EQ(entry.name, QString::fromUtf8(c.name)) << c.line;
        EXPECT_EQ(entry.size, c.size) << c.line;
        EXPECT_EQ(entry.description, QString::fromUtf8(c.description)) << c.line;
    }
}

TEST(ParseMemberLine, InvertsMemberLineInEveryLocale) {
    // These locales write the same size differently: 1234567 is 1,234,567 in US English, 1.234.567
    // in German and 12,34,567 in Hindi, while the C locale leaves the groups out. A line can only
    // be read back with the locale that wrote it.
    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::French, QLocale::France),
                               QLocale(QLocale::Hindi, QLocale::India), QLocale::c()};
    // Parentheses, colons, outer spaces and even whole size fields in the description must survive
    // the round trip. No name here holds a whole size field, because the text alone cannot show
    // where such a name ends. INT32_MAX is the largest size the entry's field can hold.
    const MemberEntry members[] = {
        {"cat.gif", 12345, "our cat"},
        {"my cat (old).gif", 0, ""},
        {"a (b) (c).tif", 1234567, "time: 12:30, place: home"},
        {" lead space .gif ", INT32_MAX, "says \"10 (5 bytes):\" twice (5 bytes):"},
        {"x.bmp", 999, ":"},
    };
    for (const QLocale& locale : locales)
        for (const MemberEntry& m : members) {
            const QString line = MemberLine(m.name, m.size, m.description, locale);
            const MemberEntry back = ParseMemberLine(line, locale);
            EXPECT_EQ(back.name, m.name) << line.toStdString();
            EXPECT_EQ(back.size, m.size) << line.toStdString();
            EXPECT_EQ(back.description, m.description) << line.toStdString();
        }
}

TEST(FormDescModel, RefusesEmptyTextsAndApostrophes) {
    EXPECT_EQ(FormDescModel::Refusal(""),
              "You need to enter a description or hit the Cancel button.");
    EXPECT_EQ(FormDescModel::Refusal("don't"),
              "You can't have any quotation marks in your description.");
    // Double quotes are accepted although the message speaks of quotation marks; of the two kinds,
    // the apostrophe is the one refused. An accepted text gives nullopt, not an empty message.
    EXPECT_EQ(FormDescModel::Refusal("say \"hi\""), std::nullopt);
    EXPECT_EQ(FormDescModel::Refusal("our cat"), std::nullopt);
}

// --- Commands on the member list ------------------------------------------------------

class MemberCommandsTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("work/out")));
        // The folder ends in a slash, so that a member's name can follow it directly. It lies one
        // level below "work", which lets a test see files that land outside it.
        state_.currentFolder = Path("work/out") + "/";
        AddArchiveRow(3, "pics");
        state_.currentArchiveName = "pics";
        // The number must match the archive row added above and the 3 written into Store's INSERT,
        // or the stored members would not belong to the open archive.
        state_.currentArchiveNumber = 3;
    }

    // Writes the row directly, so a test can store names and contents without going through the
    // add command. The member list is not refreshed; call SelectMembers or ListMembers afterwards.
    // A failed ASSERT here leaves this helper only, and the test goes on.
    void Store(const QString& name, const QByteArray& bytes, const QVariant& description = {}) {
        ASSERT_TRUE(db_.Execute("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, "
                                "PreviewSize, Description, PreviewStuff, FileStuff) "
                                "VALUES (3, ?, ?, 0, ?, x'', ?)",
                                {name, bytes.size(), description, bytes}));
    }
    // Lists the members and selects these; the last one selected is the current entry.
    void SelectMembers(const QStringList& names) {
        catalogue_.ListMembers();
        for (const QString& name : names) {
            const int index = IndexOf(name);
            ASSERT_GE(index, 0) << name.toStdString();
            // Selection and current entry are separate states. The commands work through the
            // selected entries, but extracting, deleting and describing do nothing when no entry
            // is current, so both are set.
            members().setSelected(index, true);
            members().setCurrent(index);
        }
    }
    // Searches by the text of the lines alone, so a name that itself holds a size field is not
    // found under its full name. Returns -1 when no line matches.
    int IndexOf(const QString& name) {
        for (int i = 0; i < members().count(); ++i)
            if (ParseMemberLine(members().text(i)).name == name)
                return i;
        return -1;
    }
    EntryList& members() { return catalogue_.memberList(); }
    QStringList OutEntries() const {
        // Hidden and system entries are included so that a temporary file left behind by an
        // extraction shows up in the comparison.
        return QDir(Path("work/out"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QByteArray Out(const QString& name) const { return ReadFile("work/out/" + name); }
    // Counts the rows of every archive, not just those of number 3.
    int Members() { return Count("SELECT COUNT(*) FROM Graphics"); }

    int refreshes_ = 0;
    // The commands share the fixture's state, database and list, so a test can change these
    // between two calls and the next command acts on the change. The callback counts the refreshes
    // asked for.
    MemberCommands commands_{state_, helpers_, db_, catalogue_, [this] { ++refreshes_; }};
};

TEST_F(MemberCommandsTest, ParsesNamesThatHoldASizeFieldByTheArchive) {
    Store("x (5 bytes):y.gif", Pattern(7), "d (7 bytes):e");
    Store("plain.gif", Pattern(3));
    catalogue_.ListMembers();
    // IndexOf cannot find the odd name, so the test takes whichever of the two lines is not
    // plain.gif. That line holds three size fields, "x (5 bytes):y.gif (7 bytes):d (7 bytes):e",
    // and its text fits several splits; the stored name settles which one is meant.
    const MemberEntry& entry = commands_.ParseMemberLine(IndexOf("plain.gif") == 0 ? 1 : 0);
    EXPECT_EQ(entry.name, "x (5 bytes):y.gif");
    EXPECT_EQ(entry.size, 7);
    EXPECT_EQ(entry.description, "d (7 bytes):e");
}

TEST_F(MemberCommandsTest, ExtractsSelectedMembersByteForByteIntoTheCurrentFolder) {
    Store("cat.gif", Pattern(70000, 1));
    // An empty member must still produce a file, which the folder listing below shows.
    Store("dog.gif", Pattern(0, 2));
    Store("my cat.gif", Pattern(10, 3));
    SelectMembers({"cat.gif", "dog.gif"});

    commands_.ExtractCommand();

    EXPECT_EQ(OutEntries(), QStringList({"cat.gif", "dog.gif"})) << "no temporary file left";
    EXPECT_EQ(Out("cat.gif"), Pattern(70000, 1));
    EXPECT_EQ(Out("dog.gif"), QByteArray());
    EXPECT_EQ(BoxTexts(), QStringList({"The following files were extracted: cat.gif,dog.gif"}));
    EXPECT_EQ(ui_.boxes.back().style, BoxStyle::Plain);
    EXPECT_EQ(ui_.statusHistory.first(), "Extracting cat.gif...");
    EXPECT_EQ(ui_.statusText, "");
    EXPECT_EQ(ui_.progressHistory.back(), std::nullopt);
    // One refresh for the whole command, not one for each of the two files.
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(state_.inCommand, 0);
}

TEST_F(MemberCommandsTest, AsksBeforeOverwritingAndNoKeepsTheDiskFile) {
    Store("my cat.gif", Pattern(5000));
    WriteFile("work/out/my cat.gif", "old");
    SelectMembers({"my cat.gif"});

    ui_.answers = {AnswerNo};
    commands_.ExtractCommand();
    EXPECT_EQ(Out("my cat.gif"), "old");
    EXPECT_EQ(OutEntries(), QStringList({"my cat.gif"}));
    ASSERT_EQ(ui_.boxes.size(), 1u) << "no closing box";
    // The question box, after a beep and with the normal pointer.
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Question);
    EXPECT_EQ(ui_.boxes[0].text, "'" + Path("work/out/my cat.gif") +
                                     "' already exists.  Do you want to overwrite it?");
    EXPECT_FALSE(ui_.boxes[0].busyWhileShown);
    EXPECT_EQ(ui_.beeps, 1);

    ui_.answers = {AnswerYes};
    // The selection outlives the refused run, so the same member is offered again. The boxes of
    // the first run are still recorded, hence the look at the last one only.
    commands_.ExtractCommand();
    EXPECT_EQ(Out("my cat.gif"), Pattern(5000));
    EXPECT_EQ(OutEntries(), QStringList({"my cat.gif"}));
    EXPECT_EQ(BoxTexts().last(), "The following files were extracted: my cat.gif");
}

TEST_F(MemberCommandsTest, ReplacingALinkReplacesTheLinkNotTheFileItPointsTo) {
    Store("cat.gif", Pattern(300));
    WriteFile("work/elsewhere.gif", "keep me");
    // Opening this link for writing would follow it and overwrite elsewhere.gif. The extraction
    // has to put a new file in the link's place instead.
    ASSERT_TRUE(QFile::link(Path("work/elsewhere.gif"), Path("work/out/cat.gif")));
    SelectMembers({"cat.gif"});

    ui_.answers = {AnswerYes};
    commands_.ExtractCommand();

    EXPECT_FALSE(QFileInfo(Path("work/out/cat.gif")).isSymLink());
    EXPECT_EQ(Out("cat.gif"), Pattern(300));
    EXPECT_EQ(OutEntries(), QStringList({"cat.gif"}));
    QFile elsewhere(Path("work/elsewhere.gif"));
    ASSERT_TRUE(elsewhere.open(QIODevice::ReadOnly));
    EXPECT_EQ(elsewhere.readAll(), "keep me");
}

TEST_F(MemberCommandsTest, RefusesMemberNamesThatAreNotPlainFileNames) {
    // The backslash name is refused on every platform, though it is an ordinary file name on Unix.
    // The last two names stand for folders.
    for (const QString name : {"a/b.gif", "..\\x.gif", ".", ".."}) {
        SCOPED_TRACE(name.toStdString());
        Store(name, Pattern(100));
        SelectMembers({name});
        ui_.boxes.clear();

        commands_.ExtractCommand();

        EXPECT_EQ(ErrorTexts(), QStringList({"Invalid member name: " + name}));
        EXPECT_EQ(BoxTexts().size(), 1);
        EXPECT_TRUE(OutEntries().isEmpty());
        EXPECT_EQ(QDir(Path("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({"out"}));
        // Each round removes its row, so the next listing holds only the name under test.
        ASSERT_TRUE(db_.Execute("DELETE FROM Graphics"));
    }
}

TEST_F(MemberCommandsTest, AMemberThatCannotBeFetchedIsNotReportedAsExtracted) {
    Store("cat.gif", Pattern(10));
    Store("dog.gif", Pattern(20));
    SelectMembers({"cat.gif", "dog.gif"});
    // The row goes after the list was filled, so the command still finds cat.gif selected and
    // fails only when it fetches the bytes. The failure must not keep dog.gif from being
    // extracted.
    ASSERT_TRUE(db_.Execute("DELETE FROM Graphics WHERE Name='cat.gif'"));

    commands_.ExtractCommand();

    EXPECT_EQ(BoxTexts(), QStringList({"The member 'cat.gif' was not found in the archive.",
                                       "The following files were extracted: dog.gif"}));
    EXPECT_EQ(OutEntries(), QStringList({"dog.gif"}));
}

TEST_F(MemberCommandsTest, CommandsRefuseWithoutAnArchiveAndIgnoreAListWithoutCurrentEntry) {
    Store("cat.gif", Pattern(10));
    SelectMembers({"cat.gif"});
    state_.currentArchiveName.clear();
    commands_.ExtractCommand();
    commands_.DeleteMenuCommand();
    commands_.DescribeCommand();
    commands_.DeleteKeyInMemberList();
    // Four commands ran but three messages are expected: one of them returns without a box.
    EXPECT_EQ(BoxTexts(), QStringList(3, kNoArchiveChosenYet));

    state_.currentArchiveName = "pics";
    // The entry is still selected here; without a current one that is not enough.
    members().setCurrent(-1);
    ui_.boxes.clear();
    commands_.ExtractCommand();
    commands_.DeleteMenuCommand();
    commands_.DescribeCommand();
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_TRUE(ui_.shownDialogs.isEmpty());
    EXPECT_TRUE(OutEntries().isEmpty());
    EXPECT_EQ(Members(), 1);
}

TEST_F(MemberCommandsTest, DeletesSelectedMembersOnlyAfterTheQuestion) {
    Store("cat.gif", Pattern(10));
    // The apostrophe would end a quoted SQL text early, so this member also checks that names
    // reach the DELETE intact.
    Store("o'neil.gif", Pattern(10));
    Store("my cat.gif", Pattern(10));
    state_.options.deleteVerify = 0; // members are always asked about
    SelectMembers({"my cat.gif", "o'neil.gif"});

    ui_.answers = {AnswerNo};
    commands_.DeleteMenuCommand();
    EXPECT_EQ(BoxTexts(), QStringList({"Do you really want to delete 'my cat.gif, o'neil.gif' "
                                       "from the archive?"}));
    EXPECT_EQ(Members(), 3);

    ui_.answers = {AnswerYes};
    commands_.DeleteMenuCommand();
    EXPECT_EQ(Members(), 1);
    EXPECT_EQ(members().texts(), QStringList({"cat.gif (10 bytes):"})) << "list re-read";
    EXPECT_EQ(state_.memberCount, 1);
    EXPECT_EQ(state_.inCommand, 0);
}

TEST_F(MemberCommandsTest, DeleteKeyDoesNothingWhileACommandRunsAndNeverSetsTheFlag) {
    Store("cat.gif", Pattern(10));
    SelectMembers({"cat.gif"});
    state_.inCommand = 1;
    commands_.DeleteKeyInMemberList();
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(Members(), 1);

    state_.inCommand = 0;
    ui_.answers = {AnswerYes};
    // Starts at -1 so that an event that never ran is not mistaken for a flag of 0.
    int flagDuringDelete = -1;
    ui_.injectedEvents = {[&] { flagDuringDelete = state_.inCommand; }};
    commands_.DeleteKeyInMemberList();
    EXPECT_EQ(flagDuringDelete, 0);
    EXPECT_EQ(Members(), 0);
    EXPECT_TRUE(members().isEmpty());
}

TEST_F(MemberCommandsTest, DeleteKeyDeletesFromTheArchiveItWasPressedIn) {
    // The Delete key lets events run without the flag; a double click on another archive
    // during its loop must not delete that archive's members of the same names.
    AddArchiveRow(4, "other");
    Store("cat.gif", Pattern(10));
    Store("dog.gif", Pattern(20));
    AddMemberRow(4, "cat.gif", 10);
    AddMemberRow(4, "dog.gif", 20);
    catalogue_.FillArchiveList();
    SelectMembers({"cat.gif", "dog.gif"});

    ui_.answers = {AnswerYes};
    // Declared before it is assigned because the function queues itself again by reference. It
    // goes back to the front of the queue until the busy pointer shows that deleting has begun,
    // and only then opens the other archive.
    std::function<void()> openOtherInLoop;
    openOtherInLoop = [&] {
        if (!ui_.busyOn) { // not yet in the delete loop
            ui_.injectedEvents.push_front(openOtherInLoop);
            return;
        }
        DoubleClick("other");
    };
    ui_.injectedEvents = {openOtherInLoop};
    commands_.DeleteKeyInMemberList();

    EXPECT_EQ(state_.currentArchiveName, "other");
    // Both members go from archive 3 although "other" became current midway, so the command has to
    // keep the archive it started with rather than read the state for each member.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Graphics WHERE ArchiveNumber=3"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Graphics WHERE ArchiveNumber=4"), 2);
}

DialogScript Describe(const QString& text, QStringList* captions = nullptr) {
    // The script runs later, inside the command, and holds a copy of the captions pointer, so that
    // list must outlive the run. The old text is recorded before it is replaced.
    return [=](DialogModel& dialog) {
        auto& form = dynamic_cast<FormDescModel&>(dialog);
        if (captions)
            *captions << form.caption() + "|" + form.textDesc() + "|" +
                             (form.stopVisible() ? "stop" : "");
        form.setTextDesc(text);
        form.Ok();
    };
}

TEST_F(MemberCommandsTest, DescribesEachSelectedMemberAndRewritesItsLineInPlace) {
    Store("cat.gif", Pattern(12345), "old: text");
    Store("dog.gif", Pattern(10));
    Store("eel.gif", Pattern(10));
    // Selected in reverse on purpose: the dialogs come in list order, so the scripts below answer
    // for cat, dog and eel. Cancel skips dog.gif alone and the command goes on to eel.gif.
    SelectMembers({"eel.gif", "dog.gif", "cat.gif"});
    members().setCurrent(1);
    QStringList shown;
    ui_.dialogScripts = {
        Describe("our cat", &shown),
        [](DialogModel& d) { dynamic_cast<FormDescModel&>(d).Cancel(); },
        [](DialogModel& d) {
            auto& form = dynamic_cast<FormDescModel&>(d);
            form.setTextDesc("don't");
            form.Ok(); // refused: the dialog stays open
            EXPECT_TRUE(form.shown());
            form.setTextDesc("a \"long\" eel: 2m");
            form.Ok();
        },
    };

    commands_.DescribeCommand();

    EXPECT_EQ(shown, QStringList({"Describe 'cat.gif'|old: text|stop"}));
    EXPECT_EQ(members().texts(),
              QStringList({"cat.gif (12,345 bytes):our cat",
                           "dog.gif (10 bytes):", "eel.gif (10 bytes):a \"long\" eel: 2m"}));
    EXPECT_EQ(ErrorTexts(),
              QStringList({"You can't have any quotation marks in your description."}));
    EXPECT_EQ(QueryText(path_, "SELECT Description FROM Graphics WHERE Name='cat.gif'"), "our cat");
    EXPECT_EQ(QueryText(path_, "SELECT Description FROM Graphics WHERE Name='dog.gif'"), "");
    // Rewriting the lines must not move the current entry, set to 1 above.
    EXPECT_EQ(members().current(), 1);
    EXPECT_EQ(state_.inCommand, 0);
}

TEST_F(MemberCommandsTest, StopEndsDescribingAndAFailedUpdateKeepsTheLine) {
    Store("cat.gif", Pattern(10));
    Store("dog.gif", Pattern(10));
    SelectMembers({"cat.gif", "dog.gif"});
    ui_.dialogScripts = {[](DialogModel& d) { dynamic_cast<FormDescModel&>(d).Stop(); }};
    commands_.DescribeCommand();
    EXPECT_EQ(ui_.shownDialogs.size(), 1) << "later members are not offered";

    // The row went away after the list was filled: the line must not claim a new text.
    ASSERT_TRUE(db_.Execute("DELETE FROM Graphics WHERE Name='cat.gif'"));
    // Leaves cat.gif as the only selected member, so one script is enough.
    members().setSelected(1, false);
    ui_.dialogScripts = {Describe("our cat")};
    commands_.DescribeCommand();
    EXPECT_EQ(members().text(0), "cat.gif (10 bytes):");
    // An UPDATE that matches no row is not an SQL error, yet it has to be reported as a failed
    // save.
    EXPECT_EQ(ErrorTexts(), QStringList({"The description of 'cat.gif' could not be saved."}));
}

TEST_F(MemberCommandsTest, MenuIsEnabledOnlyWithEntriesAndACurrentEntry) {
    EXPECT_FALSE(commands_.UpdateMemberMenu());
    Store("cat.gif", Pattern(10));
    catalogue_.ListMembers();
    // Filling the list makes no entry current, so the menu stays disabled until one is chosen.
    EXPECT_FALSE(commands_.UpdateMemberMenu());
    members().setCurrent(0);
    EXPECT_TRUE(commands_.UpdateMemberMenu());
}

} // namespace
} // namespace vimo::testing
