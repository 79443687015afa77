// The message boxes on Qt: decoding log texts, the scripted boxes of tests and the plain text
// of a real box.

#include "uninstall/app/qt_prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using sweeper::BoxButtons;
using sweeper::BoxIcon;

// A file that cannot be opened yields an empty string, so a missing log shows up as a failed
// comparison.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's in place, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/sweeper-app.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST(DecodeLogTextTest, Utf8WhenValidElseWindows1252) {
    struct Case {
        std::string bytes;
        QString text;
    };
    // Byte 80 tells the code page from Latin-1: it must become U+20AC, not U+0080. In the last
    // case C3 A9 alone would be one UTF-8 letter, but the stray E9 makes the whole text invalid,
    // so three letters come out.
    const Case cases[] = {
        {"Caf\xC3\xA9", QString::fromUtf8("Caf\xC3\xA9")},
        {"Caf\xE9", QString::fromUtf16(u"Caf\u00E9")},
        {"\x80 \x9F", QString::fromUtf16(u"\u20AC \u0178")},
        {"\x81\x8D", QString::fromUtf16(u"\u0081\u008D")}, // unused in Windows-1252: Latin-1
        {"\xC3\xA9\xE9",
         QString::fromUtf16(u"\u00C3\u00A9\u00E9")}, // not all UTF-8: every byte decoded
    };
    for (const Case& c : cases)
        EXPECT_EQ(sweeper::DecodeLogText(c.bytes), c.text) << c.bytes;
}

using ScriptedBoxTest = TempFolder;

TEST_F(ScriptedBoxTest, AnswersAndLogsEachBox) {
    const std::string log = (root_ / "boxes.txt").string();
    setenv("SWEEPER_BOX_LOG", log.c_str(), 1);
    sweeper::QtPrompter prompter;
    struct Case {
        const char* answer;
        BoxButtons buttons;
        int expected;
    };
    // The last case scripts "no" for a box with only an OK button: the scripted answer counts for
    // Yes/No boxes alone.
    const Case cases[] = {{"yes", BoxButtons::YesNo, sweeper::kAnswerYes},
                          {"no", BoxButtons::YesNo, sweeper::kAnswerNo},
                          {"no", BoxButtons::Ok, sweeper::kAnswerOk}};
    for (const Case& c : cases) {
        // One prompter serves all cases, so the answer has to be read anew at each call of Box.
        setenv("SWEEPER_BOX_ANSWER", c.answer, 1);
        EXPECT_EQ(prompter.Box("two\nlines \xE9", "Syntax error, line:  5", BoxIcon::Exclamation,
                               c.buttons),
                  c.expected);
    }
    // The environment belongs to the whole process; a leftover answer would script the boxes of
    // later tests.
    unsetenv("SWEEPER_BOX_ANSWER");
    unsetenv("SWEEPER_BOX_LOG");
    // Caption, tab, text: the line break is logged as a backslash and an n, keeping one line per
    // box, and byte E9 stays as it came.
    const std::string line = "Syntax error, line:  5\ttwo\\nlines \xE9\n";
    EXPECT_EQ(ReadAll(log), line + line + line);
}

// A box shows its text and caption letter for letter: markup from the log is not rendered.
TEST(QtPrompterTest, BoxesShowPlainText) {
    unsetenv("SWEEPER_BOX_ANSWER");
    // QApplication keeps a reference to argc and uses argv throughout its life, so both are
    // declared before it.
    int argc = 1;
    char name[] = "sweeper_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const std::pair<std::string, std::string> boxes[] = {
        {"REGKEY \"<b>x</b>\"", "Syntax error, line:  3"},
        {"<h1>Remove</h1> &amp; <i>go</i>?", " "},
        {"Gone.<br>Reboot", " "},
    };
    for (const auto& [text, caption] : boxes) {
        SCOPED_TRACE(text);
        bool seen = false;
        // Box blocks until its box is closed, so the check is queued first and runs inside the
        // box's own event loop.
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                seen = true;
                EXPECT_EQ(box->textFormat(), Qt::PlainText);
                EXPECT_EQ(box->text(), QString::fromStdString(text));
                EXPECT_EQ(box->windowTitle(), QString::fromStdString(caption));
                // Closing the box lets Box return; without this the test would hang.
                box->done(QMessageBox::Ok);
            }
        });
        sweeper::QtPrompter prompter;
        EXPECT_EQ(prompter.Box(text, caption, BoxIcon::Exclamation, BoxButtons::Ok),
                  sweeper::kAnswerOk);
        // Without a visible box the checks in the timer are skipped silently, so their having run
        // is checked too.
        EXPECT_TRUE(seen);
    }
}

} // namespace
