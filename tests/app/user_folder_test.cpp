// The user's working folder: where it is, what a first start makes there, that nothing already
// there is changed, and the failures that end the start.

#include "app/shell/user_folder.h"
#include "archive/database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace vimo;

namespace {

// The options file scripts/make-demo.sh writes: both flags on, the block zero, preview on.
const QByteArray kDemoOptions = QByteArray("\x01\x01", 2) + QByteArray(20, '\0') + '\x01';

// A file that cannot be opened gives a marker text and not an empty array, so a missing file is
// never taken for an empty one.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The file is closed, and so flushed, when the local goes out of scope; the code under test can
// read the bytes as soon as this returns.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a folder's
// 040700 becomes 0700. A path that cannot be examined gives -1, which equals no real mode.
int ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Every entry under folder (hidden ones and links too) with a digest of its bytes, or the
// target of a link.
std::map<QString, QByteArray> Snapshot(const QString& folder) {
    std::map<QString, QByteArray> entries;
    // The System flag is what makes Qt list links whose target does not exist; without it the
    // dangling link of a later test would be missing from both snapshots.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        // Links are tested first because isDir() follows them: a link to a folder would count as a
        // folder, and a dangling one would be hashed as an unreadable file.
        if (info.isSymLink())
            entries[name] = "link to " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            entries[name] = "folder";
        else
            entries[name] =
                QCryptographicHash::hash(ReadFile(info.filePath()), QCryptographicHash::Sha256);
    }
    return entries;
}

// Pads the number to three digits, so frame 7 is "animate/vimo007.bmp". The same relative name is
// used under the working folder and directly after VIMO_ART_DIR, which therefore has to end in a
// slash.
QString FrameName(int frame) {
    return QStringLiteral("animate/vimo%1.bmp").arg(frame, 3, 10, QChar('0'));
}

class UserFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }
    QString Path(const QString& name) const { return root_.filePath(name); }

    QTemporaryDir root_;
};

TEST(UserFolderPathTest, DataHomeWhenAbsoluteElseHomesShareFolder) {
    struct Case {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    // A data home that is not absolute falls back to the home folder, and when that is not
    // absolute either the result is empty. Repeated slashes at the end are dropped, so "/data//"
    // and "/data" give the same folder.
    const Case cases[] = {
        {"/data", "/home/ann", "/data/vimo"},
        {"/data//", "/home/ann", "/data/vimo"},
        {"", "/home/ann", "/home/ann/.local/share/vimo"},
        {"data", "/home/ann/", "/home/ann/.local/share/vimo"}, // a relative data home is ignored
        {"./data", "/home/ann", "/home/ann/.local/share/vimo"},
        {"", "", ""},
        {"data", "home", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserFolderPath(QString::fromUtf8(c.xdgDataHome), QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.expected))
            << c.xdgDataHome << " | " << c.home;
}

TEST_F(UserFolderTest, FirstStartMakesThePrivateFolderTheDatabaseTheOptionsAndTheFrames) {
    // Two parent levels are missing as well, so the mode check below covers the folders made on
    // the way and not just the last one.
    const QString folder = Path("data home/deeper/vimo");
    QString error;
    ASSERT_TRUE(PrepareWorkingFolder(folder, &error)) << error.toStdString();

    for (const QString& made : {Path("data home"), Path("data home/deeper"), folder})
        EXPECT_EQ(ModeOf(made), 0700) << made.toStdString();

    ArchiveDatabase db;
    ASSERT_EQ(db.OpenArchiveDatabase(folder + "/vimo20.mdb"), 0);
    EXPECT_EQ(db.CheckSchema(), 0);
    // Closed before the folder is listed, because that list allows three names only and an open
    // database may keep side files next to its own.
    db.Close();

    EXPECT_EQ(ReadFile(folder + "/vimo20.opt"), kDemoOptions);

    // The frames are drawn here, and come out as the build's own drawing of them.
    for (int frame = 0; frame < 60; ++frame)
        ASSERT_EQ(ReadFile(folder + '/' + FrameName(frame)),
                  ReadFile(QStringLiteral(VIMO_ART_DIR) + FrameName(frame)))
            << frame;

    // Nothing else: no temporary file is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"animate", "vimo20.mdb", "vimo20.opt"}));
    // The loop above has matched frames 0 to 59 by name, so a count of 60 leaves no room for an
    // extra file.
    EXPECT_EQ(QDir(folder + "/animate")
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              60);
}

TEST_F(UserFolderTest, WhatIsThereStaysByteForByteAndOnlyTheMissingPiecesAreMade) {
    const QString folder = Path("vimo");
    ASSERT_TRUE(QDir().mkpath(folder + "/animate"));
    // Differs from the 0700 a newly made folder gets, so a call that reset the mode of an existing
    // folder would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // Neither this text nor the three option bytes below are what a first start writes (its
    // options take 23 bytes), so any repair or replacement changes the digest. The call must still
    // succeed with them in place.
    WriteFile(folder + "/vimo20.mdb", "my own archives, not even a database");
    WriteFile(folder + "/vimo20.opt", QByteArray(3, '\0'));
    WriteFile(folder + '/' + FrameName(7), "my frame");
    // A link to nowhere is something there too: nothing is written through it.
    ASSERT_TRUE(QFile::link(Path("nowhere.bmp"), folder + '/' + FrameName(8)));
    const auto before = Snapshot(folder);

    QString error;
    ASSERT_TRUE(PrepareWorkingFolder(folder, &error)) << error.toStdString();
    const auto after = Snapshot(folder);
    // at() throws when a name has gone, so a deleted entry fails the test just as a changed one
    // does.
    for (const auto& [name, digest] : before)
        EXPECT_EQ(after.at(name), digest) << name.toStdString();
    EXPECT_FALSE(QFile::exists(Path("nowhere.bmp")));
    EXPECT_EQ(ModeOf(folder), 0755);
    // Frame 9 was absent, next to the two frames that were kept, and must have been drawn as
    // usual.
    EXPECT_EQ(ReadFile(folder + '/' + FrameName(9)),
              ReadFile(QStringLiteral(VIMO_ART_DIR) + FrameName(9)));
    EXPECT_EQ(after.size(), 2 + 1 + 60u); // the two files, animate, the 60 frames

    // A second start changes nothing at all.
    ASSERT_TRUE(PrepareWorkingFolder(folder, &error)) << error.toStdString();
    EXPECT_EQ(Snapshot(folder), after);
}

TEST_F(UserFolderTest, AFolderThatCannotBeMadeIsAClearError) {
    WriteFile(Path("a file"), "x");
    ASSERT_TRUE(QDir().mkpath(Path("vimo-with-file-animate")));
    WriteFile(Path("vimo-with-file-animate/animate"), "x");
    ASSERT_TRUE(QDir().mkpath(Path("locked")));
    // Mode 0500 lets the owner list and enter the folder but not create anything in it.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("locked")).constData(), 0500), 0);
    struct Case {
        QString folder;
        QString expected; // the start of the message
        QString reason;   // somewhere in it
        bool needsNonRoot;
    };
    // The message names the piece that failed. "locked/vimo" fails when the folder is made, while
    // "locked" itself already exists, so there the first failure is the database file inside it.
    const Case cases[] = {
        {Path("a file/vimo"), "Can't make the folder '" + Path("a file/vimo") + "': ",
         "'" + Path("a file") + "' is not a folder", false},
        {Path("a file"), "Can't make the folder '" + Path("a file") + "': ", "is not a folder",
         false},
        {Path("vimo-with-file-animate"),
         "Can't make the folder '" + Path("vimo-with-file-animate/animate") + "': ",
         "is not a folder", false},
        {Path("locked/vimo"),
         "Can't make the folder '" + Path("locked/vimo") + "': ", "Permission denied", true},
        {Path("locked"), "Can't make '" + Path("locked/vimo20.mdb") + "': ", "Permission denied",
         true},
    };
    for (const Case& c : cases) {
        if (c.needsNonRoot && ::geteuid() == 0)
            continue; // the superuser writes anywhere
        QString error;
        EXPECT_FALSE(PrepareWorkingFolder(c.folder, &error)) << c.folder.toStdString();
        EXPECT_TRUE(error.startsWith(c.expected)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
    }
    // The file standing where a folder was wanted must survive the refusal.
    EXPECT_EQ(ReadFile(Path("a file")), "x");
}

TEST_F(UserFolderTest, EnteringTheUserFolderFollowsTheEnvironment) {
    struct Case {
        QByteArray xdgDataHome;
        QString expected;
    };
    const Case cases[] = {
        {QFile::encodeName(Path("data")), Path("data/vimo")},
        {"relative/data", Path("home/.local/share/vimo")},
        {"", Path("home/.local/share/vimo")},
    };
    // The current folder and the environment belong to the whole process, so they are saved here
    // and put back for the tests that run later.
    const QString previous = QDir::currentPath();
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(Path("home")));
    for (const Case& c : cases) {
        qputenv("XDG_DATA_HOME", c.xdgDataHome);
        QString error;
        EXPECT_TRUE(EnterUserFolder(&error)) << error.toStdString();
        EXPECT_EQ(QDir::currentPath(), c.expected);
        // The relative name is found only because the current folder is now the user's folder.
        EXPECT_TRUE(QFile::exists("vimo20.opt"));
        // Each case starts from the same place, and the process is out of the temporary folder
        // before that is deleted. The last two cases share one folder, so the third enters one
        // that is already filled.
        QDir::setCurrent(previous);
    }
    qputenv("HOME", oldHome);
    // A null array means the variable was not set at all, which differs from being set to an empty
    // text, so it is removed again and not set.
    oldData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", oldData);
}

} // namespace
