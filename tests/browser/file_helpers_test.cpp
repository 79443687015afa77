// The file helpers: the name part of a path and the overwrite question.

#include "browser/file_helpers.h"
#include "browser/file_pane.h"
#include "browser_test_util.h"
#include "core/command_helpers.h"
#include "tests/support/scripted_ui.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vimo;
using vimo::test::MakeFile;
using vimo::test::MakeFolder;

// Whichever separator comes last decides, even when both kinds are mixed: "a\b/c.gif" and
// "a/b\c.gif" both give "c.gif". A path ending in a separator has an empty name part, and one
// without a separator is returned whole.
TEST(FileNamePartTest, TextAfterTheLastSlashOrBackslash) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\PICS\\cat.gif", "cat.gif"},
        {"a/b/c.gif", "c.gif"},
        {"cat.gif", "cat.gif"},
        {"C:\\PICS\\", ""},
        {"/tmp/pics/", ""},
        {"", ""},
        {"a\\b/c.gif", "c.gif"},
        {"a/b\\c.gif", "c.gif"},
        {"/cat.gif", "cat.gif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNamePart(QString::fromLatin1(c.path)), QString::fromLatin1(c.name)) << c.path;
}

TEST(FirstSelectedPathTest, FirstSelectedInListOrderNotTheCurrentEntry) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"a.gif", "b.gif", "c.gif"})
        ASSERT_TRUE(MakeFile(dir.path() + "/" + name));
    FilePane pane(dir.path());
    pane.SetCurrent(0);
    // The second argument is the text put before the name. It differs from the folder the pane
    // reads, so the result below shows that the path is built from the argument and not from the
    // pane.
    EXPECT_EQ(FirstSelectedPath(pane, "/pics/"), "");
    // Selected from the back, entry 2 before entry 1, so that b.gif can only win by its place in
    // the list and not by the order of selecting.
    pane.SetSelected(2, true);
    pane.SetSelected(1, true);
    EXPECT_EQ(FirstSelectedPath(pane, "/pics/"), "/pics/b.gif");
}

namespace {

class ConfirmOverwriteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.path() + "/" + name; }
    // The whole question as the box must show it, including the two spaces after "exists.", since
    // the tests compare the text exactly.
    static QString Question(const QString& path) {
        return "'" + path + "' exists.  Do you want to overwrite it?";
    }

    QTemporaryDir dir_;
    AppState state_;
    ScriptedUi ui_;
    // Built from state_ and ui_, so it must stay declared after them: members are constructed in
    // the order of their declaration.
    CommandHelpers helpers_{state_, ui_};
};

} // namespace

TEST_F(ConfirmOverwriteTest, NothingOrAFolderIsFreeWithoutAsking) {
    ASSERT_TRUE(MakeFolder(Path("pics.gif")));
    ASSERT_TRUE(QFile::link(Path("pics.gif"), Path("folderlink.gif")));
    // The link to a folder is judged by what it points to, so it counts as a folder and raises no
    // question.
    for (const QString& path : {Path("new.gif"), Path("pics.gif"), Path("folderlink.gif")}) {
        EXPECT_EQ(ConfirmOverwrite(path, helpers_), OverwriteAnswer::Free) << path.toStdString();
    }
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(ui_.beeps, 0);
    EXPECT_TRUE(QFileInfo(Path("pics.gif")).isDir());
}

TEST_F(ConfirmOverwriteTest, AnythingButYesKeepsTheFile) {
    const QString path = Path("cat.gif");
    ASSERT_TRUE(MakeFile(path, "old bytes"));
    for (int answer : {int(AnswerNo), int(AnswerCancel)}) {
        // One answer is queued for each call, as each call is expected to ask exactly one
        // question.
        ui_.answers.push_back(answer);
        EXPECT_EQ(ConfirmOverwrite(path, helpers_), OverwriteAnswer::Keep);
    }
    ASSERT_EQ(ui_.boxes.size(), 2u);
    const RecordedBox& box = ui_.boxes.front();
    EXPECT_EQ(box.style, BoxStyle::Overwrite);
    EXPECT_EQ(box.text, Question(path));
    EXPECT_EQ(box.caption, "Vimo 2.0");
    // Two calls were made, so each question beeps once and lets pending events run once.
    EXPECT_EQ(ui_.beeps, 2);
    EXPECT_EQ(ui_.pendingEventCalls, 2);
    // The content is read back because a file that merely exists could have been emptied or
    // written anew.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old bytes");
}

TEST_F(ConfirmOverwriteTest, YesDeletesWhateverNamesTheFile) {
    // Hidden files count as found: a later save must not replace them unasked. A link is
    // removed itself, never its target; a broken link is found too.
    ASSERT_TRUE(MakeFile(Path("target.gif"), "keep me"));
    ASSERT_TRUE(MakeFile(Path("cat.gif")));
    ASSERT_TRUE(MakeFile(Path(".hidden.gif")));
    ASSERT_TRUE(QFile::link(Path("target.gif"), Path("link.gif")));
    // Nowhere.gif is never created, so this link has no target from the start.
    ASSERT_TRUE(QFile::link(Path("nowhere.gif"), Path("broken.gif")));
    for (const char* name : {"cat.gif", ".hidden.gif", "link.gif", "broken.gif"}) {
        const QString path = Path(name);
        ui_.answers.push_back(AnswerYes);
        EXPECT_EQ(ConfirmOverwrite(path, helpers_), OverwriteAnswer::Free) << name;
        // Both tests are needed: exists() follows a link and is false for a broken one even while
        // the link is still there, whereas isSymLink() looks at the link itself.
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << name;
        ASSERT_FALSE(ui_.boxes.empty());
        EXPECT_EQ(ui_.boxes.back().text, Question(path));
    }
    // One question for each of the four names, and no error box among them.
    EXPECT_EQ(ui_.boxes.size(), 4u);
    EXPECT_TRUE(QFileInfo(Path("target.gif")).isFile());
}

TEST_F(ConfirmOverwriteTest, AFileThatCannotBeDeletedIsKeptAndSaidSo) {
    // Files of /proc cannot be deleted, not even by root.
    const QString path = QStringLiteral("/proc/version");
    if (!QFileInfo(path).isFile())
        GTEST_SKIP() << "no /proc here";
    ui_.answers.push_back(AnswerYes);
    EXPECT_EQ(ConfirmOverwrite(path, helpers_), OverwriteAnswer::Keep);
    // A Yes alone does not make the path free: the question is followed by an error box when the
    // delete fails, and the answer turns into Keep so that the caller does not go on to write.
    ASSERT_EQ(ui_.boxes.size(), 2u);
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Overwrite);
    EXPECT_EQ(ui_.boxes[1].style, BoxStyle::Error);
    EXPECT_EQ(ui_.boxes[1].text, "Couldn't delete '/proc/version'");
    EXPECT_EQ(ui_.boxes[1].caption, "Vimo 2.0");
    EXPECT_TRUE(QFileInfo(path).isFile());
}

TEST_F(ConfirmOverwriteTest, AskToReplaceAsksAlikeButNeverDeletes) {
    ASSERT_TRUE(MakeFolder(Path("pics.gif")));
    EXPECT_EQ(AskToReplace(Path("new.gif"), helpers_), OverwriteAnswer::Free);
    EXPECT_EQ(AskToReplace(Path("pics.gif"), helpers_), OverwriteAnswer::Free);
    EXPECT_TRUE(ui_.boxes.empty());

    const QString path = Path("cat.gif");
    ASSERT_TRUE(MakeFile(path, "old bytes"));
    const struct {
        int answer;
        OverwriteAnswer expected;
    } cases[] = {{AnswerYes, OverwriteAnswer::Free},
                 {AnswerNo, OverwriteAnswer::Keep},
                 {AnswerCancel, OverwriteAnswer::Keep}};
    // The rows share one file, and Yes comes first: had AskToReplace deleted it, the No and Cancel
    // rows would find nothing to ask about and return Free.
    for (const auto& c : cases) {
        ui_.answers.push_back(c.answer);
        EXPECT_EQ(AskToReplace(path, helpers_), c.expected) << c.answer;
        ASSERT_FALSE(ui_.boxes.empty());
        EXPECT_EQ(ui_.boxes.back().style, BoxStyle::Overwrite);
        EXPECT_EQ(ui_.boxes.back().text, Question(path));
        EXPECT_EQ(ui_.boxes.back().caption, "Vimo 2.0");
    }
    // One beep for each of the three questions; the two paths found free at the top add none.
    EXPECT_EQ(ui_.beeps, 3);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old bytes");
}
