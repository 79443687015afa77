/*
 * Runs the program's shell against a fake window, scripted message boxes and real files in
 * temporary folders, and checks what start-up, option changes and the ways of ending show and
 * write. ShellTest owns the shared state, database, view and lock, and Start() builds a Shell over
 * them, so a second Start() in one test acts as a restart. Tests lay down vimo20.mdb and
 * vimo20.opt first, then start, then read the fake view, the recorded boxes and the files' bytes.
 * The failing starts are driven by a table, and one test needs a PostgreSQL server and may be
 * skipped.
 */
#include "app/shell/options_file.h"
#include "app/shell/shell.h"
#include "app/shell/single_instance.h"
#include "app/shell/user_settings.h"
#include "tests/support/pg_server.h"
#include "tests/support/scripted_ui.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>

using namespace vimo;

namespace {

// The tables for a start that succeeds, and the default of MakeDatabase. The failing cases below
// pass schemas of their own.
const char* kSchema = "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"
                      "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
                      " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB);";

// Stands in for the main window: setters record what the shell pushed, getters return fixed values
// or fields that a test can change before starting, and the counters show how often something was
// asked for.
class FakeView : public MainView {
public:
    void setCaption(const QString& c) override { caption = c; }
    void setOptionChecked(OptionItem item, bool checked) override {
        checks[item] = checked;
        // Counted apart from the values, so a test can tell that no call came at all, even one
        // that would have set the same state again.
        ++checkCalls;
    }
    void setFilePattern(const QString& p) override { pattern = p; }
    void showMaximisedAtOrigin() override { shown = true; }
    QString folderPanePath() const override { return folder; }
    QString currentDrive() const override { return QStringLiteral("/"); }
    int screenWidthPx() const override { return 1280; }
    int screenHeightPx() const override { return 1024; }
    int screenDepth() const override { return depth; }
    int borderWidthPx() const override { return 1; }
    int frameHeightPx() const override { return 4; }
    int captionHeightPx() const override { return 18; }
    void unloadSecondaryWindows() override { ++unloads; }
    void endProgram() override { ++ends; }

    QString caption = QStringLiteral(" ");
    std::map<OptionItem, bool> checks;
    int checkCalls = 0;
    QString pattern;
    bool shown = false;
    QString folder = QStringLiteral("/home/user/pictures");
    int depth = 32;
    int unloads = 0;
    int ends = 0;
};

// Each test works in its own folder, as the program does in its working folder.
class ShellTest : public ::testing::Test {
protected:
    // Ordered so that nothing touches the user's own files: the working folder changes first,
    // since the shell opens vimo20.mdb and vimo20.opt by relative name, and the settings folder is
    // redirected before any Shell exists.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        // Kept in a folder of its own, so the lock file cannot appear in the listings that check
        // that start-up created nothing.
        lock_ = std::make_unique<SingleInstance>(lockDir_.filePath("vimoview.lock"));
        // The user's settings file of the test's own, never the real one.
        previousConfig_ = qgetenv("XDG_CONFIG_HOME");
        // qgetenv returns an empty array both for an unset and for an empty variable. This flag
        // lets TearDown unset it again instead of leaving it set to nothing.
        hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir_.path()));
    }
    // Runs before the temporary folders are destroyed, so the process is no longer inside the
    // folder that is about to be removed.
    void TearDown() override {
        QDir::setCurrent(previous_);
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", previousConfig_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // sqlite3_open creates the file when it is missing. The helper returns void because the ASSERT
    // macros leave the function with a plain return.
    void MakeDatabase(const char* sql = kSchema) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.filePath("vimo20.mdb").toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    void WriteFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file and an empty one both read as an empty array. Where the difference matters,
    // the test also compares the folder's file list.
    QByteArray ReadFile(const QString& name) {
        QFile f(dir_.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Builds a whole 23-byte options file: flags at 0, 1 and 22 with a 20-byte block between them.
    // The last flag is automatic preview, as the toggle test shows.
    QByteArray Options(uint8_t a, uint8_t b, uint8_t c) {
        QByteArray bytes(23, '\0');
        bytes[0] = static_cast<char>(a);
        bytes[1] = static_cast<char>(b);
        // Gives each byte of the block its own non-zero value, from 22 at index 2 to 231 at index
        // 21, so that a byte lost, moved or cleared on saving is noticed.
        for (int i = 2; i < 22; ++i)
            bytes[i] = static_cast<char>(i * 11);
        bytes[22] = static_cast<char>(c);
        return bytes;
    }
    // Returns StartUp's result. Tests that must set something on the Shell before it starts build
    // it themselves instead of calling this.
    bool Start() {
        shell_ = std::make_unique<Shell>(state_, helpers_, db_, view_, *lock_);
        return shell_->StartUp();
    }

    QTemporaryDir dir_;
    QTemporaryDir lockDir_;
    QTemporaryDir configDir_;
    QByteArray previousConfig_;
    bool hadConfig_ = false;
    QString previous_;
    AppState state_;
    ScriptedUi ui_;
    // Holds references to state_ and ui_, so it is declared after them. Members are destroyed in
    // reverse order, which means shell_ goes first, while everything it refers to still exists.
    CommandHelpers helpers_{state_, ui_};
    ArchiveDatabase db_;
    FakeView view_;
    std::unique_ptr<SingleInstance> lock_;
    std::unique_ptr<Shell> shell_;
};

struct FatalCase {
    const char* name;
    enum { NoDatabase, EmptyFile, NotSqlite, Schema } database;
    // Read only for the Schema kind; the other kinds leave it null.
    const char* schema;
    bool optionsPresent;
    const char* message;
};

const char* kCantOpen = "Can't open the Vimo database: vimo20.mdb.";
const char* kNotValid = "The database 'vimo20.mdb' in this directory is not a valid Vimo 2.0 "
                        "database.  Please replace it with the valid database.";
const char* kNoOptions = "Can't find the options file 'vimo20.opt'.  Vimo needs this to run.";

// An empty file and a text file give different messages: SQLite accepts zero bytes as a database
// without tables, so that case gets past opening and fails on its contents, while the text file
// cannot be opened as a database.
const FatalCase kFatalCases[] = {
    {"missing", FatalCase::NoDatabase, nullptr, true, kCantOpen},
    {"notsqlite", FatalCase::NotSqlite, nullptr, true, kCantOpen},
    {"empty", FatalCase::EmptyFile, nullptr, true, kNotValid},
    {"nographics", FatalCase::Schema,
     "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);", true, kNotValid},
    {"nopassword", FatalCase::Schema,
     "CREATE TABLE Archives (Number INTEGER, Name TEXT);"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, PreviewStuff BLOB, FileStuff BLOB);",
     true, kNotValid},
    {"filestuffinteger", FatalCase::Schema,
     "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"
     "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
     " PreviewSize INTEGER, PreviewStuff BLOB, FileStuff INTEGER);",
     true, kNotValid},
    {"nooptions", FatalCase::Schema, kSchema, false, kNoOptions},
};

// ShellTest already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class FatalStartUp : public ShellTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalStartUp, ShowsItsMessageAndWritesNothing) {
    const FatalCase& c = GetParam();
    switch (c.database) {
    case FatalCase::NoDatabase:
        break;
    case FatalCase::EmptyFile:
        WriteFile("vimo20.mdb", QByteArray());
        break;
    case FatalCase::NotSqlite:
        // 36 characters repeated 200 times make 7200 bytes, well over SQLite's 100-byte header, so
        // the file is turned down for its content and not for being short.
        WriteFile("vimo20.mdb", QByteArray("this is a text file, not a database\n").repeated(200));
        break;
    case FatalCase::Schema:
        MakeDatabase(c.schema);
        break;
    }
    // Present in all database failures, so the message can only come from the database. The
    // "nooptions" row turns this round, with a good database and no options file.
    if (c.optionsPresent)
        WriteFile("vimo20.opt", Options(1, 1, 1));
    const QByteArray dbBefore = ReadFile("vimo20.mdb");
    // Hidden files are listed too, so that a journal or temporary file left beside the database
    // would be seen.
    const QStringList filesBefore = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);

    EXPECT_FALSE(Start());

    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Error);
    EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Vimo 2.0"));
    EXPECT_EQ(ui_.boxes[0].text, QString::fromUtf8(c.message));
    EXPECT_FALSE(view_.shown);
    // Closed before the comparison, so that anything written or left behind by closing is caught
    // as well.
    db_.Close();
    EXPECT_EQ(ReadFile("vimo20.mdb"), dbBefore) << "the database must not be written";
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), filesBefore)
        << "no file may be created (database, options or journal)";
}

// The case names become part of the test names, where GoogleTest allows only letters, digits and
// underscores, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, FatalStartUp, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, AServerDatabaseOpensAndShowsWithoutItsPassword) {
    QString whyNot;
    vimo::testing::PgServer* server = vimo::testing::PgServer::Shared(&whyNot);
    if (!server) {
        // Without a server the test is normally skipped with the reason. Where one is required it
        // fails instead, so a missing server cannot pass unnoticed.
        if (vimo::testing::PgServer::Required())
            FAIL() << whyNot.toStdString();
        GTEST_SKIP() << whyNot.toStdString();
    }
    QString error;
    const QString uri = server->NewDatabase(&error);
    ASSERT_FALSE(uri.isEmpty()) << error.toStdString();
    ASSERT_TRUE(CreateEmptyDatabase(uri, &error)) << error.toStdString();
    WriteFile("vimo20.opt", Options(1, 1, 1));
    // Joined with "&", so the address from NewDatabase must already carry a parameter. The caption
    // is later compared with the address as it was before this addition.
    const QString withPassword = uri + QStringLiteral("&password=hunter2");
    shell_ = std::make_unique<Shell>(state_, helpers_, db_, view_, *lock_);
    shell_->SetDatabaseName(withPassword);
    ASSERT_TRUE(shell_->StartUp());
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(view_.caption, QStringLiteral("Vimo 2.0 >>>") + uri);
    EXPECT_FALSE(QFile::exists(dir_.filePath("vimo20.mdb"))) << "no file is made";
}

TEST_F(ShellTest, AServerThatCannotBeReachedGivesTheOpenMessageWithTheReason) {
    WriteFile("vimo20.opt", Options(1, 1, 1));
    // A host that starts with a slash is a socket folder to the PostgreSQL client. This one lies
    // inside the test's own folder and does not exist, so the failure needs no network.
    const QString uri = QStringLiteral("postgresql://ann:hunter2@/pictures?host=%1/nothing&"
                                       "connect_timeout=2")
                            .arg(dir_.path());
    shell_ = std::make_unique<Shell>(state_, helpers_, db_, view_, *lock_);
    shell_->SetDatabaseName(uri);
    EXPECT_FALSE(shell_->StartUp());
    ASSERT_EQ(ui_.boxes.size(), 1u);
    // The password goes together with its colon, while the user name, host and timeout stay, so
    // the message still says which database was meant.
    const QString shown =
        QStringLiteral("postgresql://ann@/pictures?host=%1/nothing&connect_timeout=2")
            .arg(dir_.path());
    EXPECT_TRUE(ui_.boxes[0].text.startsWith(QStringLiteral("Can't open the Vimo database: ") +
                                             shown +
                                             QStringLiteral(". Can't reach the database server: ")))
        << ui_.boxes[0].text.toStdString();
    // Searches the whole text, because the reason that follows the address could repeat the
    // connection details.
    EXPECT_FALSE(ui_.boxes[0].text.contains(QStringLiteral("hunter2")));
}

TEST_F(ShellTest, SecondCopyIsRefused) {
    MakeDatabase();
    WriteFile("vimo20.opt", Options(1, 1, 1));
    // A second lock object on the same path as lock_ plays the other running copy. Database and
    // options are valid, so the lock is the only cause for refusal.
    SingleInstance first(lockDir_.filePath("vimoview.lock"));
    ASSERT_TRUE(first.TryAcquire());

    EXPECT_FALSE(Start());
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, QStringLiteral("You are already running Vimo 2.0"));
    EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Vimo 2.0"));

    first.Release();
    ui_.boxes.clear();
    EXPECT_TRUE(Start()) << "once the first copy has ended, a new one starts";
}

TEST_F(ShellTest, StartUpFillsTheWindowAndState) {
    MakeDatabase();
    WriteFile("vimo20.opt", Options(1, 1, 1));
    shell_ = std::make_unique<Shell>(state_, helpers_, db_, view_, *lock_);
    bool busyWhileFilling = false;
    // Samples the pointer at the moment the list is filled. The callback has to be set before
    // StartUp, which is why the Shell is built by hand here.
    shell_->SetFillArchiveList([&] { busyWhileFilling = ui_.busyOn; });
    ASSERT_TRUE(shell_->StartUp());
    EXPECT_TRUE(busyWhileFilling)
        << "the archive list is filled as the last step, under the busy pointer";
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(view_.caption, QStringLiteral("Vimo 2.0 >>>vimo20.mdb"));
    EXPECT_EQ(view_.pattern, QStringLiteral("*.gif;*.bmp;*.tga;*.jpg;*.tif;*.pcx;*.png;*.webp;"
                                            "*.heif;*.heic;*.avif;*.jpeg;*.tiff"));
    EXPECT_TRUE(view_.shown);
    EXPECT_EQ(state_.screenBitsPerPixel, 24) << "a 32-bit display counts as 24";
    // The view gave the folder without a final slash and the state holds it with one, so code can
    // append a file name directly.
    EXPECT_EQ(state_.currentFolder, QStringLiteral("/home/user/pictures/"));
    EXPECT_EQ(state_.startFolder, state_.currentFolder);
    EXPECT_EQ(state_.helpContext, -1);
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_EQ(state_.lastDrive, QStringLiteral("/"));
    EXPECT_TRUE(view_.checks[OptionItem::DeleteVerify]);
    EXPECT_TRUE(view_.checks[OptionItem::AboutAnimation]);
    EXPECT_TRUE(view_.checks[OptionItem::AutoPreview]);
    // Shows that the pointer was touched at all. The next check alone would also pass if start-up
    // had never set it.
    ASSERT_FALSE(ui_.busyHistory.empty());
    EXPECT_FALSE(ui_.busyOn) << "start-up ends with the normal pointer";
}

TEST_F(ShellTest, RootFolderKeepsItsOneSlash) {
    MakeDatabase();
    WriteFile("vimo20.opt", Options(1, 1, 1));
    // Already ends in a slash, so nothing may be added: the result is "/" and not "//".
    view_.folder = QStringLiteral("/");
    ASSERT_TRUE(Start());
    EXPECT_EQ(state_.currentFolder, QStringLiteral("/"));
}

TEST_F(ShellTest, SevenCountsAsOffExceptForAutomaticPreviewAndIsWrittenBack) {
    MakeDatabase();
    WriteFile("vimo20.opt", Options(7, 7, 7));
    ASSERT_TRUE(Start());
    EXPECT_FALSE(view_.checks[OptionItem::DeleteVerify]);
    EXPECT_FALSE(view_.checks[OptionItem::AboutAnimation]);
    EXPECT_TRUE(view_.checks[OptionItem::AutoPreview]);
    shell_->QuitCommand();
    // The 7s come back as 7s. Reading them as on or off must not turn the stored bytes into 1 or 0
    // when the user changed nothing.
    EXPECT_EQ(ReadFile("vimo20.opt"), Options(7, 7, 7));
}

TEST_F(ShellTest, ToggledFlagsAreSavedAtQuitWithTheBlockUnchanged) {
    MakeDatabase();
    WriteFile("vimo20.opt", Options(1, 1, 1));
    ASSERT_TRUE(Start());
    shell_->ToggleOption(OptionItem::AutoPreview);
    EXPECT_FALSE(view_.checks[OptionItem::AutoPreview]);
    // Two toggles cancel out, 1 to 0 and back to 1. Only automatic preview differs at the end,
    // which gives the file 1, 1, 0.
    shell_->ToggleOption(OptionItem::DeleteVerify);
    shell_->ToggleOption(OptionItem::DeleteVerify);
    EXPECT_EQ(ReadFile("vimo20.opt"), Options(1, 1, 1)) << "written only at exit";
    shell_->QuitCommand();
    EXPECT_EQ(ReadFile("vimo20.opt"), Options(1, 1, 0));
    EXPECT_EQ(view_.unloads, 1);
    EXPECT_EQ(view_.ends, 1);
}

// "Thumbnails" and "Fit Large Pictures" start off, are written to the user's settings file as
// they are toggled (not at exit), come back checked at the next start, and leave vimo20.opt
// exactly as it was.
TEST_F(ShellTest, SettingsBeyondTheOptionsFileAreKeptInTheUserSettingsFile) {
    MakeDatabase();
    WriteFile("vimo20.opt", Options(1, 1, 1));
    const QString settingsFile = configDir_.filePath("vimo/vimoview.conf");
    // An ASSERT on purpose: if the path were not inside the test's folder, the test must stop
    // before a toggle writes to the user's real settings.
    ASSERT_EQ(UserSettingsPath(), settingsFile);
    ASSERT_TRUE(Start());
    // at() throws when the key is missing, so this also proves that start-up set the mark.
    // operator[] would add a false entry and pass either way.
    EXPECT_FALSE(view_.checks.at(OptionItem::Thumbnails));
    EXPECT_FALSE(view_.checks.at(OptionItem::FitLargePictures));
    EXPECT_FALSE(QFile::exists(settingsFile)) << "start-up writes nothing";

    shell_->ToggleOption(OptionItem::Thumbnails);
    EXPECT_TRUE(view_.checks[OptionItem::Thumbnails]);
    EXPECT_TRUE(state_.settings.thumbnails);
    EXPECT_TRUE(ReadUserSettings().thumbnails) << "written at once, so a crash loses nothing";
    EXPECT_FALSE(ReadUserSettings().fitLargePictures);
    shell_->ToggleOption(OptionItem::FitLargePictures);
    EXPECT_TRUE(view_.checks[OptionItem::FitLargePictures]);
    EXPECT_TRUE(ReadUserSettings().fitLargePictures);
    {
        // Marks a command as running for the length of this block. The toggle is refused, so both
        // the state and the file keep the value true.
        CommandGuard running(state_);
        shell_->ToggleOption(OptionItem::Thumbnails);
        EXPECT_TRUE(state_.settings.thumbnails) << "refused while a command runs";
        EXPECT_TRUE(ReadUserSettings().thumbnails);
    }
    EXPECT_EQ(ReadFile("vimo20.opt"), Options(1, 1, 1));
    shell_->QuitCommand();
    EXPECT_EQ(ReadFile("vimo20.opt"), Options(1, 1, 1)) << "the 23 bytes keep their format";
    EXPECT_FALSE(QFile::exists(dir_.filePath("vimoview.conf")));

    // Wipes what the first run left in memory, so the marks and settings seen after the second
    // start can only come from the file.
    state_.settings = {};
    view_.checks.clear();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(view_.checks.at(OptionItem::Thumbnails));
    EXPECT_TRUE(view_.checks.at(OptionItem::FitLargePictures));
    EXPECT_TRUE(state_.settings.thumbnails && state_.settings.fitLargePictures);
    shell_->ToggleOption(OptionItem::Thumbnails);
    EXPECT_FALSE(ReadUserSettings().thumbnails);
    EXPECT_TRUE(ReadUserSettings().fitLargePictures);
}

TEST_F(ShellTest, ADamagedSettingsFileStartsWithTheDefaults) {
    MakeDatabase();
    WriteFile("vimo20.opt", Options(1, 1, 1));
    ASSERT_TRUE(QDir(configDir_.path()).mkpath("vimo"));
    QFile file(configDir_.filePath("vimo/vimoview.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Holds zero bytes, an unclosed section and a value that is neither true nor false. The length
    // comes from sizeof minus the terminator, since a string function would stop at the first zero
    // byte.
    const char garbage[] = "\x00\xff[View\nThumbnails\n=\n\x01[View]\nThumbnails=maybe";
    file.write(QByteArray(garbage, sizeof garbage - 1).repeated(50));
    file.close();
    ASSERT_TRUE(Start());
    EXPECT_FALSE(view_.checks.at(OptionItem::Thumbnails));
    EXPECT_FALSE(view_.checks.at(OptionItem::FitLargePictures));
}

TEST_F(ShellTest, CommandsInProgressBlockQuitAndOptionsButNotTheCloseBox) {
    MakeDatabase();
    WriteFile("vimo20.opt", Options(1, 1, 1));
    ASSERT_TRUE(Start());
    const int checkCalls = view_.checkCalls;
    // Lasts until the test ends, so every call below runs with a command in progress.
    CommandGuard running(state_);

    shell_->ToggleOption(OptionItem::AboutAnimation);
    EXPECT_EQ(view_.checkCalls, checkCalls) << "not even the check mark changes";
    EXPECT_EQ(state_.options.aboutAnimation, 1);

    shell_->QuitCommand();
    EXPECT_EQ(view_.ends, 0);

    // Unlike Quit, the close box ends the program even while a command runs, and it still saves.
    shell_->CloseRequested();
    EXPECT_EQ(view_.ends, 1);
    shell_->CloseRequested(); // the close event that ending the program may deliver
    EXPECT_EQ(view_.ends, 1) << "options are saved once";
    EXPECT_EQ(ReadFile("vimo20.opt"), Options(1, 1, 1));
}

TEST_F(ShellTest, EndingWithoutSavingNeverWritesTheOptionsFile) {
    MakeDatabase();
    WriteFile("vimo20.opt", Options(1, 1, 1));
    ASSERT_TRUE(Start());
    // Makes the options in memory differ from the file, so any save, now or from the later close
    // event, would show as a changed flag.
    shell_->ToggleOption(OptionItem::DeleteVerify);
    shell_->EndWithoutSaving();
    EXPECT_EQ(view_.ends, 1);
    shell_->CloseRequested(); // the close event that ending the program may deliver
    EXPECT_EQ(view_.ends, 1);
    EXPECT_EQ(ReadFile("vimo20.opt"), Options(1, 1, 1));
}

TEST_F(ShellTest, CaptionShowsOnlyTheFileNameOfAFullPath) {
    MakeDatabase();
    // Opened by its full path, with 0 meaning success. StartUp is not run here, so the caption has
    // to come from the name the open database holds.
    ASSERT_EQ(db_.OpenArchiveDatabase(dir_.filePath("vimo20.mdb")), 0);
    Shell shell(state_, helpers_, db_, view_, *lock_);
    shell.UpdateCaption();
    EXPECT_EQ(view_.caption, QStringLiteral("Vimo 2.0 >>>vimo20.mdb"));
}

} // namespace
