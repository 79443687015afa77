// Adding whole collections with vimo, run as a user runs it: folder trees with --recursive,
// cameras' reused names with --keep-both, damaged pictures among good ones, read-only and
// unreadable folders, a recursive move killed at random moments, the progress line on a
// terminal, and the same members whatever --jobs says.

#include "archive/add_commands.h"
#include "archive/database.h"
#include "cli_runner.h"
#include "db_test_util.h"
#include "process_util.h"
#include "test_files.h"
#include "tests/image/pixel_fixtures.h"
#include "tests/support/pg_server.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <grp.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace vimo::testing {
namespace {

// The tests build small trees of generated pictures in a temporary folder, run the vimo program on
// them as a separate process, and then query the SQLite file directly to see what was stored. The
// bytes read back after each picture is written are the reference that stored members are compared
// with. Exit code, messages and the summary on the last line of standard error are checked next to
// the database. The helpers before the fixture read members, snapshot folders and change modes.
// The killed move and the terminal run have their own helpers just before the tests that use them.
const char* const kPictureTypes =
    "not a BMP, GIF, JPG, PCX, TGA, TIF, PNG, WebP, HEIC, HEIF or AVIF file: ";

// One member as the database holds it, read past the program.
struct Member {
    QString name;
    QByteArray bytes;
    QByteArray preview;
    // Both sizes start at -1, which no byte count equals, so a member whose sizes were not filled
    // in cannot pass whole().
    qint64 fileSize = -1;
    qint64 previewSize = -1;

    // Compares all five fields, so comparing two member lists checks names, bytes, previews, sizes
    // and storage order at once.
    bool operator==(const Member&) const = default;
    // Both values whole: the sizes match the bytes, and the preview is a JPEG.
    bool whole() const {
        // FF D8 FF are the bytes a JPEG starts with. An empty preview with a recorded size of 0
        // passes the size test but fails here.
        return fileSize == bytes.size() && previewSize == preview.size() &&
               preview.startsWith("\xff\xd8\xff");
    }
};

// The members of an archive in the order they were stored.
std::vector<Member> MembersOf(const QString& db, const QString& archive) {
    std::vector<Member> members;
    // Sorting by rowid gives the order of insertion, which the order checks in the tests rely on.
    // The column order must match the indexes read in the callback below.
    const QByteArray sql =
        QStringLiteral("SELECT g.Name, g.FileStuff, g.PreviewStuff, g.FileSize, g.PreviewSize "
                       "FROM Graphics g JOIN Archives a ON a.Number = g.ArchiveNumber "
                       "WHERE a.Name = '%1' ORDER BY g.rowid")
            .arg(archive)
            .toUtf8();
    ForEachQueryRow(db, sql.constData(), [&members](sqlite3_stmt* stmt) {
        // The constructor copies the bytes. That is needed because SQLite's pointer is good only
        // until the statement moves on, while the members outlive the query.
        const auto blob = [stmt](int column) {
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                              sqlite3_column_bytes(stmt, column));
        };
        // Filled by position, so the fields of Member and the columns of the SELECT must stay in
        // the same order: name, bytes, preview, then the two sizes.
        members.push_back({ColumnText(stmt, 0), blob(1), blob(2), sqlite3_column_int64(stmt, 3),
                           sqlite3_column_int64(stmt, 4)});
        return true;
    });
    return members;
}

// Keeps the order of the members, so comparing the result with a list of names also checks the
// order in which they were stored.
QStringList NamesOf(const std::vector<Member>& members) {
    QStringList names;
    for (const Member& member : members)
        names << member.name;
    return names;
}

// The last line of a program's standard error: the run's summary.
QString LastLine(const QString& text) {
    // Skipping empty parts drops the piece after the final newline: "a\nb\n" gives a and b, so the
    // last line is b and not an empty string.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.back();
}

// Makes a database file with the archives of these names.
::testing::AssertionResult NewDatabase(const QString& path, const QString& workDir,
                                       const QStringList& archives) {
    // The file is made by a direct call, but each archive by running the program's create command.
    // The first failure ends the work and carries its error text into the ASSERT_TRUE of the
    // caller.
    QString error;
    if (!CreateEmptyDatabase(path, &error))
        return ::testing::AssertionFailure() << error.toStdString();
    for (const QString& archive : archives) {
        const CliRun run = RunVimo({"--db", path, "create", archive}, workDir);
        if (run.exitCode != 0)
            return ::testing::AssertionFailure() << run.err.toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Every entry below a folder, hidden ones included, with what a write would change.
std::map<QString, QString> Snapshot(const QString& folder) {
    // A map sorted by path, so two snapshots compare equal whatever order the folder iterator
    // reports entries in.
    std::map<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Zeroed first, so an entry that cannot be examined still gets a definite text. lstat
        // describes a symbolic link itself, not its target.
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        // Mode, size and modification time to the nanosecond. Subfolders are entries too, and a
        // folder's modification time changes when a file is created or removed in it, so even a
        // temporary file deleted again in a subfolder shows up. Access time is left out because
        // merely reading a picture may change it.
        entries[path] = QStringLiteral("%1 %2 %3.%4")
                            .arg(info.st_mode)
                            .arg(info.st_size)
                            .arg(info.st_mtim.tv_sec)
                            .arg(info.st_mtim.tv_nsec);
    }
    return entries;
}

// Gives every folder below (and at) root the mode, and every file fileMode.
void ChmodTree(const QString& root, mode_t folderMode, mode_t fileMode) {
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The iterator reports what is below root but not root itself, so root is put in first. Walked
    // backwards, the list then handles it last.
    QStringList folders{root};
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isDir())
            folders << path;
        else
            ::chmod(QFile::encodeName(path).constData(), fileMode);
    }
    // Deepest first, so a folder made unreadable does not hide the ones below it.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        ::chmod(QFile::encodeName(*folder).constData(), folderMode);
}

// Copies a tree into a new place and stops at the first failure. QFile::copy does not overwrite an
// existing file, so the target must not hold files of the same names already.
bool CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString path = it.next();
        // The rest of the path keeps its leading slash: with from "/t/source", the path
        // "/t/source/2024-01/x.JPG" leaves "/2024-01/x.JPG" to append to the target. For this,
        // from must not end in a slash.
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

// Gives each test its own database with one empty archive named arc. MakePicture fills the folder,
// Vimo runs the program there, and Members reads the result from the database without the program.
class CollectionCliTest : public TempFolder {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = Path("vimo20.mdb");
        ASSERT_TRUE(NewDatabase(db_, dir_.path(), {"arc"}));
    }

    // The folder of the test is the working directory, so relative arguments such as "Photos"
    // resolve to what MakePicture and WriteFile put there.
    CliRun Vimo(const QStringList& args) {
        return RunVimo(QStringList{"--db", db_} + args, dir_.path());
    }

    // A small picture of random pixels (its own for each seed), saved by its suffix; its
    // bytes.
    QByteArray MakePicture(const QString& relative, uint32_t seed, int32_t width = 48,
                           int32_t height = 36) {
        // Returns the file as read back from disk, not the pixels, so tests compare exact encoded
        // bytes even for lossy JPEG. It uses EXPECT and not ASSERT because googletest's ASSERT
        // macros cannot be used in a function that returns a value.
        const QString path = Path(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        // Lower-cased, so IMG_0001.JPG and img.jpg take the same branch. Any suffix other than png
        // and gif is saved as JPEG.
        const QString suffix = QFileInfo(path).suffix().toLower();
        // A GIF holds at most 256 colours per palette, hence 8 bits per pixel; the other formats
        // get 24.
        pixeltest::Image image(width, height, suffix == "gif" ? 8 : 24);
        EXPECT_TRUE(image.ok);
        image.Randomise(seed);
        const bool saved =
            suffix == "png"
                ? imglib::savepng(QFile::encodeName(path).constData(), &image.d) == imglib::kOk
                : SaveImage(path, image.d, suffix == "gif" ? Format::Gif : Format::Jpg);
        EXPECT_TRUE(saved) << relative.toStdString();
        return ReadFile(relative);
    }

    std::vector<Member> Members(const QString& archive = "arc") const {
        return MembersOf(db_, archive);
    }

    // Path of the test's database, set in SetUp and used both for the program's --db and for
    // direct queries.
    QString db_;
};

TEST_F(CollectionCliTest, ATreeIsStoredWholeInPathOrderAndOnlyItsTopWithoutRecursive) {
    const std::vector<std::pair<QString, QByteArray>> pictures{
        {"Photos/2023/2023-01-05/IMG_0001.JPG",
         MakePicture("Photos/2023/2023-01-05/IMG_0001.JPG", 1)},
        {"Photos/2023/2023-01-05/IMG_0002.JPG",
         MakePicture("Photos/2023/2023-01-05/IMG_0002.JPG", 2)},
        {"Photos/2023/2023-02-11/IMG_0101.jpg",
         MakePicture("Photos/2023/2023-02-11/IMG_0101.jpg", 3)},
        {"Photos/2023/2023-02-11/anim.gif", MakePicture("Photos/2023/2023-02-11/anim.gif", 4)},
        {"Photos/cover.png", MakePicture("Photos/cover.png", 5)},
    };
    // The movie and the text file are the two behind notPictures = 2 in the summary.
    WriteFile("Photos/2023/2023-01-05/clip.MOV", "a movie");
    WriteFile("Photos/2023/2023-01-05/notes.txt", "notes");
    WriteFile("Photos/2023/.picasa.ini", "hidden, not counted");
    // Both are valid pictures, so being hidden, or lying in a hidden folder, is the one reason for
    // them to be left out.
    MakePicture("Photos/.thumb.jpg", 6);
    MakePicture("Photos/.hidden/IMG_9999.JPG", 7);

    const CliRun run = Vimo({"add", "arc", "Photos", "--recursive"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::vector<Member> members = Members();
    // Must stop the test on a mismatch, because the loop indexes members by the positions of
    // pictures.
    ASSERT_EQ(members.size(), pictures.size()) << NamesOf(members).join(' ').toStdString();
    qint64 bytes = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].first.toStdString());
        EXPECT_EQ(members[i].name, QFileInfo(pictures[i].first).fileName());
        EXPECT_EQ(members[i].bytes, pictures[i].second);
        EXPECT_TRUE(members[i].whole());
        bytes += pictures[i].second.size();
    }
    // Counters not named here keep their defaults, so the equality also checks that nothing was
    // reported as damaged, refused or already there.
    EXPECT_EQ(LastLine(run.err),
              FormatAddSummary({.added = 5, .addedBytes = bytes, .notPictures = 2}))
        << run.err.toStdString();
    // Standard error is a pipe here: no progress line, no terminal codes.
    EXPECT_FALSE(run.err.contains('\r')) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("\033[")) << run.err.toStdString();

    // The same tree goes into a second archive without --recursive. cover.png is the one visible
    // picture directly in Photos, and it is the last entry of pictures, hence back().
    ASSERT_EQ(Vimo({"create", "top"}).exitCode, 0);
    const CliRun top = Vimo({"add", "top", "Photos"});
    EXPECT_EQ(top.exitCode, 0) << top.err.toStdString();
    EXPECT_EQ(NamesOf(Members("top")), QStringList({"cover.png"}));
    EXPECT_EQ(LastLine(top.err),
              FormatAddSummary({.added = 1, .addedBytes = pictures.back().second.size()}));
}

// Each path is taken in turn; one file reached by several spellings, or named and found in a
// named folder, goes once; a refused file does not stop the others, but fails the run.
TEST_F(CollectionCliTest, NamedPathsExpandInPlaceAndASameFileGoesOnce) {
    const QByteArray a = MakePicture("Photos/a.jpg", 1);
    const QByteArray b = MakePicture("Photos/b.gif", 2);
    const QByteArray c = MakePicture("more/c.png", 3);
    WriteFile("Photos/notes.txt", "notes");

    // a.jpg is reached three times: by name, by a roundabout spelling and through the absolute
    // folder. The expected order c.png, a.jpg, b.gif shows that its first mention sets its place
    // and that the folder then adds just b.gif.
    const CliRun run = Vimo({"add", "arc", "more/c.png", "Photos/a.jpg", "./Photos/../Photos/a.jpg",
                             Path("Photos"), "missing.jpg", "Photos/notes.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("vimo: no such file: missing.jpg")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString("vimo: ") + kPictureTypes + "Photos/notes.txt"))
        << run.err.toStdString();
    // The repeats of a.jpg must be recognised as one file before storing; otherwise they would be
    // reported as names already held.
    EXPECT_FALSE(run.out.contains(kDuplicatesIntro)) << run.out.toStdString();
    const std::vector<Member> members = Members();
    EXPECT_EQ(NamesOf(members), QStringList({"c.png", "a.jpg", "b.gif"}));
    // notes.txt is both found in Photos and named on the command line, yet it counts once in
    // notPictures.
    EXPECT_EQ(LastLine(run.err),
              FormatAddSummary(
                  {.added = 3, .addedBytes = a.size() + b.size() + c.size(), .notPictures = 1}));
}

// Cameras count from IMG_0001 again: a twin is refused without --keep-both, kept under a
// numbered name with it, and a picture whose bytes are stored already is not stored again.
TEST_F(CollectionCliTest, TwinsAreRefusedOrKeptAndSameBytesAreAlreadyThere) {
    // The twin shares its name with the first picture but has another seed, so its bytes differ.
    // The copy made below shares both name and bytes. Together they separate a name clash from a
    // real repeat.
    const QByteArray first = MakePicture("Card/2023-01/IMG_0001.JPG", 1);
    const QByteArray other = MakePicture("Card/2023-01/IMG_0002.JPG", 2);
    const QByteArray twin = MakePicture("Card/2023-02/IMG_0001.JPG", 3);
    // The first picture copied again to another folder.
    ASSERT_TRUE(QDir().mkpath(Path("Card/2023-03")));
    WriteFile("Card/2023-03/IMG_0001.JPG", first);

    // Without --keep-both the name alone decides: the twin and the byte-for-byte copy are both
    // refused, which gives nameHeld = 2 and exit code 1.
    const CliRun refused = Vimo({"add", "arc", "Card", "--recursive"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.contains(kDuplicatesIntro)) << refused.out.toStdString();
    EXPECT_EQ(NamesOf(Members()), QStringList({"IMG_0001.JPG", "IMG_0002.JPG"}));
    EXPECT_EQ(
        LastLine(refused.err),
        FormatAddSummary({.added = 2, .addedBytes = first.size() + other.size(), .nameHeld = 2}))
        << refused.err.toStdString();

    // Runs on the archive the refused run left. IMG_0001, IMG_0002 and the copy in 2023-03 match
    // stored bytes, so alreadyThere is 3, and the twin is the single new member, under the name
    // IMG_0001~2.JPG.
    const CliRun kept = Vimo({"add", "arc", "Card", "--recursive", "--keep-both"});
    EXPECT_EQ(kept.exitCode, 0) << kept.err.toStdString() << kept.out.toStdString();
    const std::vector<Member> members = Members();
    ASSERT_EQ(NamesOf(members), QStringList({"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0001~2.JPG"}));
    EXPECT_EQ(members[0].bytes, first);
    EXPECT_EQ(members[1].bytes, other);
    EXPECT_EQ(members[2].bytes, twin);
    EXPECT_EQ(LastLine(kept.err),
              FormatAddSummary({.added = 1, .addedBytes = twin.size(), .alreadyThere = 3}))
        << kept.err.toStdString();

    // A third run must change nothing. The twin is now found by its bytes although it is stored
    // under another name, so all four files count as already there.
    const CliRun again = Vimo({"add", "arc", "Card", "--recursive", "--keep-both"});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(Members(), members);
    EXPECT_EQ(LastLine(again.err), FormatAddSummary({.added = 0, .alreadyThere = 4}));

    // In one run on an empty archive alike: the copy meets the member stored moments before.
    ASSERT_EQ(Vimo({"create", "fresh"}).exitCode, 0);
    const CliRun fresh = Vimo({"add", "fresh", "Card", "--recursive", "--keep-both"});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err.toStdString();
    EXPECT_EQ(NamesOf(Members("fresh")),
              QStringList({"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0001~2.JPG"}));
    // Three pictures are stored and the copy is matched, which accounts for the four files of the
    // tree in one run.
    EXPECT_EQ(LastLine(fresh.err),
              FormatAddSummary({.added = 3,
                                .addedBytes = first.size() + other.size() + twin.size(),
                                .alreadyThere = 1}));
}

TEST_F(CollectionCliTest, ACutPictureIsRefusedAndTheOthersStored) {
    const QByteArray a = MakePicture("Photos/a.jpg", 1, 64, 48);
    const QByteArray cut = MakePicture("Photos/b/cut.jpg", 2, 64, 48);
    // Overwrites the picture with its first half, so the file still starts like a JPEG but ends
    // early. In path order it lies between a.jpg and c.png, so a stored c.png shows that the run
    // went on after the failure.
    WriteFile("Photos/b/cut.jpg", cut.left(cut.size() / 2));
    const QByteArray c = MakePicture("Photos/c.png", 3);

    const CliRun run = Vimo({"add", "arc", "Photos", "--recursive"});
    EXPECT_EQ(run.exitCode, 1);
    // Two messages are expected for the same file: the reason it is invalid, and the statement
    // that it was not added.
    EXPECT_TRUE(run.err.contains(InvalidGraphicText("cut.jpg"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("vimo: not added: cut.jpg")) << run.err.toStdString();
    const std::vector<Member> members = Members();
    ASSERT_EQ(NamesOf(members), QStringList({"a.jpg", "c.png"}));
    EXPECT_EQ(members[0].bytes, a);
    EXPECT_EQ(members[1].bytes, c);
    EXPECT_EQ(LastLine(run.err),
              FormatAddSummary({.added = 2, .addedBytes = a.size() + c.size(), .damaged = 1}))
        << run.err.toStdString();
}

// A collection kept read-only, added by an ordinary user: nothing is written beside the
// pictures. A folder that user cannot read is named and skipped, and fails the run.
TEST_F(CollectionCliTest, AReadOnlyTreeIsAddedByAnOrdinaryUserAndAnUnreadableFolderSkipped) {
    // Permission bits do not stop root from reading or writing, so as root the test must run the
    // program as another user or it would prove nothing.
    const bool root = ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    const QString setpriv = QStringLiteral("/usr/bin/setpriv");
    // The switch is needed only for root; an ordinary user goes on without it. Past this check,
    // nobody and nogroup are not null whenever root is true, which the chown below relies on.
    if (root && (!nobody || !nogroup || !QFileInfo(setpriv).isExecutable())) {
        const char* reason = "run as root without setpriv or the user nobody to switch to";
        if (PgServer::Required()) // CI=true: a skip is a failure
            FAIL() << reason;
        GTEST_SKIP() << reason;
    }

    const QByteArray a = MakePicture("Photos/2023-01/IMG_0001.JPG", 1);
    const QByteArray b = MakePicture("Photos/2023-01/IMG_0002.png", 2);
    const QByteArray c = MakePicture("Photos/2023-02/IMG_0003.gif", 3);
    const QByteArray d = MakePicture("Photos/top.jpg", 4);
    // The user reaches the tree and writes only in the database's folder.
    const QString home = Path("home");
    ASSERT_TRUE(QDir().mkpath(home));
    const QString db = home + "/vimo20.mdb";
    ASSERT_TRUE(NewDatabase(db, dir_.path(), {"arc", "second"}));
    // The switched user needs search permission on this folder to reach both Photos and home below
    // it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    // The folder is handed over as well as the file, because SQLite creates its journal beside the
    // database and needs to write in the folder for that.
    for (const QString& path : {home, db}) {
        if (root) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nogroup->gr_gid),
                      0);
        }
    }
    const QString photos = Path("Photos");
    // Folders can be listed and entered but take no new entries, and files can only be read.
    ChmodTree(photos, 0555, 0444);
    // The destructor runs on every way out, including an ASSERT that returns early, and gives the
    // write permission back. Without it an ordinary user could not delete the tree when the test's
    // folder is cleaned up.
    struct Restore {
        QString tree;
        ~Restore() { ChmodTree(tree, 0755, 0644); }
    } restore{photos};

    // Runs vimo as the ordinary user (this one, or nobody when this is root).
    const auto run = [&](const QString& archive, const QString& output) {
        QStringList args{"--db", db, "add", archive, photos, "--recursive"};
        QString program = QStringLiteral(VIMO_CLI_PATH);
        if (root) {
            // The program's path goes into the argument list before the variable is replaced by
            // setpriv. The "--" ends setpriv's own options, so --db and the rest reach vimo.
            args =
                QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", program} +
                args;
            program = setpriv;
        }
        return RunToEnd(program, args, home, output);
    };
    const auto output = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    // Taken after ChmodTree, since the snapshot includes modes.
    const std::map<QString, QString> before = Snapshot(photos);
    const ChildExit added = run("arc", Path("added.txt"));
    EXPECT_TRUE(added.exited && added.exitCode == 0) << added.describe().toStdString() << "\n"
                                                     << output(Path("added.txt")).toStdString();
    const std::vector<Member> members = MembersOf(db, "arc");
    ASSERT_EQ(NamesOf(members),
              QStringList({"IMG_0001.JPG", "IMG_0002.png", "IMG_0003.gif", "top.jpg"}));
    EXPECT_EQ(members[0].bytes, a);
    EXPECT_EQ(members[1].bytes, b);
    EXPECT_EQ(members[2].bytes, c);
    EXPECT_EQ(members[3].bytes, d);
    // Equality here means no entry below Photos was created, removed, rewritten or given another
    // mode.
    EXPECT_EQ(Snapshot(photos), before);

    const QString locked = photos + "/2023-02";
    // With no permissions the folder can be neither listed nor entered by the ordinary user. The
    // run goes to the empty archive "second", so pictures stored by the first run cannot count as
    // already there.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0000), 0);
    const ChildExit skipped = run("second", Path("skipped.txt"));
    const QString text = output(Path("skipped.txt"));
    EXPECT_TRUE(skipped.exited && skipped.exitCode == 1) << skipped.describe().toStdString();
    EXPECT_TRUE(text.contains("vimo: cannot read the folder " + locked)) << text.toStdString();
    EXPECT_EQ(NamesOf(MembersOf(db, "second")),
              QStringList({"IMG_0001.JPG", "IMG_0002.png", "top.jpg"}));
    // The three readable pictures are counted and the one in the locked folder is missing from the
    // bytes as well. The folder has its own counter.
    EXPECT_EQ(LastLine(text), FormatAddSummary({.added = 3,
                                                .addedBytes = a.size() + b.size() + d.size(),
                                                .unreadableFolders = 1}))
        << text.toStdString();
    // Must come before the last snapshot: the mode is part of it, and an ordinary user could not
    // list the folder otherwise. Changing a mode leaves the modification time alone, so the
    // comparison still holds.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    EXPECT_EQ(Snapshot(photos), before);
}

// One picture of the killed move's tree.
struct Original {
    QString path; // below the tree's root
    // Inspect compares this with the SHA-256 of stored bytes, so FileDigest has to give the same
    // kind of hash.
    QByteArray digest;
};

// What a round left: faults are lost or damaged data.
struct Outcome {
    QStringList faults;
    // Both counts are numbers of originals, not of files or members. In a killed round they can
    // add up to more than 40, because a picture may be stored while its file is still there.
    int onDisk = 0;
    int stored = 0;
};

// Compares database and disk with the originals by content, because --keep-both changes names.
// Each original must be unchanged on disk if it is there, be stored at most once, and exist in at
// least one of the two places.
Outcome Inspect(const QString& db, const QString& tree, const std::vector<Original>& originals) {
    Outcome outcome;
    // The next program start rolls back what a kill left in the journal; so does this.
    RunSql(db, "SELECT count(*) FROM Graphics");
    if (const QString check = QueryText(db, "PRAGMA integrity_check"); check != "ok")
        outcome.faults << "integrity_check: " + check;
    // A multimap, so a picture stored twice stays visible as two entries under one digest.
    std::multimap<QByteArray, Member> stored;
    for (Member& member : MembersOf(db, "arc")) {
        const QByteArray digest =
            QCryptographicHash::hash(member.bytes, QCryptographicHash::Sha256);
        if (!member.whole())
            outcome.faults << member.name + ": not stored whole";
        // Moves the member away, so the digest and the whole() check have to come before this.
        stored.emplace(digest, std::move(member));
    }
    for (const Original& original : originals) {
        const QString path = tree + "/" + original.path;
        const bool onDisk = QFile::exists(path);
        if (onDisk && FileDigest(path) != original.digest)
            outcome.faults << original.path + ": changed on disk";
        const size_t copies = stored.count(original.digest);
        if (copies > 1)
            outcome.faults << original.path + QStringLiteral(": stored %1 times").arg(copies);
        // This is the loss the test looks for. Being in both places is no fault: a move commits
        // first and deletes the files afterwards.
        if (!onDisk && copies == 0)
            outcome.faults << original.path + ": neither on disk nor in the archive";
        outcome.onDisk += onDisk;
        outcome.stored += copies > 0;
    }
    // The reverse check: a member whose bytes match no original, such as a partly stored picture
    // or a file that is not a picture, is reported too.
    for (const auto& [digest, member] : stored) {
        const bool known = std::any_of(originals.begin(), originals.end(),
                                       [&](const Original& o) { return o.digest == digest; });
        if (!known)
            outcome.faults << "unexpected member " + member.name;
    }
    return outcome;
}

TEST_F(CollectionCliTest, AKilledRecursiveMoveLosesNothingAndARerunFinishesIt) {
    constexpr int kRounds = 12;
    // Forty pictures in five dated folders; the names come round again in every folder.
    std::vector<Original> originals;
    // Eight pictures per folder and ten different names: i = 0 gives 2024-01/IMG_0000.JPG and i =
    // 10 gives 2024-02/IMG_0000.JPG. Each name occurs four times, but not twice in one folder.
    for (int i = 0; i < 40; ++i) {
        const QString path = QStringLiteral("2024-%1/IMG_%2.JPG")
                                 .arg(i / 8 + 1, 2, 10, QChar('0'))
                                 .arg(i % 10, 4, 10, QChar('0'));
        // A seed of its own for each picture keeps the digests distinct, which Inspect needs to
        // tell the originals apart.
        MakePicture("source/" + path, 100 + i, 640, 480);
        originals.push_back({path, FileDigest(Path("source/" + path))});
    }
    // Not a picture, so a move has to leave it in place; each round checks that at its end.
    WriteFile("source/2024-01/notes.txt", "stays");
    const QString empty = Path("empty.mdb");
    ASSERT_TRUE(NewDatabase(empty, dir_.path(), {"arc"}));

    // Gives a round its own copy of the pictures and the empty database, so no round sees what
    // another left. Numbers -1 and 0 are the two runs that are not killed.
    const auto prepare = [&](int round) {
        const QString folder = Path(QStringLiteral("round%1").arg(round));
        EXPECT_TRUE(CopyTree(Path("source"), folder + "/pics"));
        EXPECT_TRUE(QFile::copy(empty, folder + "/vimo20.mdb"));
        return folder;
    };
    // The same arguments serve the killed run and its rerun. --keep-both is required, since names
    // repeat across folders and the twins would otherwise be refused.
    const auto args = [](const QString& folder) {
        return QStringList{"--db",           folder + "/vimo20.mdb", "move",       "arc",
                           folder + "/pics", "--recursive",          "--keep-both"};
    };
    const auto output = [](const QString& folder) {
        QFile file(folder + "/output.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };

    // A move stopped after its commit, before its deletions, leaves what an add leaves: the
    // rerun finds every picture there already and deletes the files.
    const QString committed = prepare(-1);
    const ChildExit add = RunToEnd(QStringLiteral(VIMO_CLI_PATH),
                                   {"--db", committed + "/vimo20.mdb", "add", "arc",
                                    committed + "/pics", "--recursive", "--keep-both"},
                                   committed, committed + "/output.txt");
    ASSERT_TRUE(add.exited && add.exitCode == 0) << output(committed);
    // An add deletes nothing, so all 40 files must still be there for the move that follows.
    ASSERT_EQ(Inspect(committed + "/vimo20.mdb", committed + "/pics", originals).onDisk, 40);
    const ChildExit finish = RunToEnd(QStringLiteral(VIMO_CLI_PATH), args(committed), committed,
                                      committed + "/output.txt");
    EXPECT_TRUE(finish.exited && finish.exitCode == 0) << output(committed);
    const Outcome finished = Inspect(committed + "/vimo20.mdb", committed + "/pics", originals);
    EXPECT_TRUE(finished.faults.isEmpty()) << finished.faults.join('\n').toStdString();
    EXPECT_EQ(finished.stored, 40);
    EXPECT_EQ(finished.onDisk, 0);

    // The run that is not killed moves everything and tells how long a move takes.
    const QString whole = prepare(0);
    // Started after prepare, so the copying of the tree is not counted in the duration that the
    // kill delays are based on.
    QElapsedTimer timer;
    timer.start();
    const ChildExit first =
        RunToEnd(QStringLiteral(VIMO_CLI_PATH), args(whole), whole, whole + "/output.txt");
    const qint64 duration = timer.elapsed();
    ASSERT_TRUE(first.exited && first.exitCode == 0) << first.describe().toStdString() << "\n"
                                                     << output(whole);
    const Outcome done = Inspect(whole + "/vimo20.mdb", whole + "/pics", originals);
    EXPECT_TRUE(done.faults.isEmpty()) << done.faults.join('\n').toStdString();
    EXPECT_EQ(done.stored, 40);
    EXPECT_EQ(done.onDisk, 0);

    // Takes a fixed seed and the measured duration. The traces put seed, round and delay into any
    // failure message, so that a failing round can be identified.
    KillSchedule kills(20270104u, kRounds, duration);
    SCOPED_TRACE(kills.SeedTrace());
    for (int round = 1; round <= kRounds; ++round) {
        const unsigned long delayMs = kills.DelayMs(round);
        SCOPED_TRACE(kills.RoundTrace(round, delayMs));
        const QString folder = prepare(round);
        ChildProcess child;
        ASSERT_TRUE(child.Start(QStringLiteral(VIMO_CLI_PATH), args(folder), folder,
                                folder + "/output.txt"));
        QThread::msleep(delayMs);
        child.Kill();
        // The process must be gone before Inspect opens the database and looks at the files, or
        // both could still be changing.
        child.Wait();
        // Only faults are checked here, because the counts depend on the moment of the kill. A
        // child that finished before the kill passes as well.
        const Outcome killed = Inspect(folder + "/vimo20.mdb", folder + "/pics", originals);
        EXPECT_TRUE(killed.faults.isEmpty()) << killed.faults.join('\n').toStdString();

        // Runs on exactly what the kill left. Pictures already stored must not be stored again,
        // and their remaining files must still be deleted, so the end is 40 stored and none on
        // disk.
        const ChildExit rerun =
            RunToEnd(QStringLiteral(VIMO_CLI_PATH), args(folder), folder, folder + "/output.txt");
        EXPECT_TRUE(rerun.exited && rerun.exitCode == 0) << rerun.describe().toStdString() << "\n"
                                                         << output(folder);
        const Outcome finished = Inspect(folder + "/vimo20.mdb", folder + "/pics", originals);
        EXPECT_TRUE(finished.faults.isEmpty()) << finished.faults.join('\n').toStdString();
        EXPECT_EQ(finished.stored, 40);
        EXPECT_EQ(finished.onDisk, 0);
        EXPECT_TRUE(QFile::exists(folder + "/pics/2024-01/notes.txt"));
        std::cout << "round " << round << ": killed after " << delayMs << " ms of " << duration
                  << ", " << killed.stored << " stored, " << killed.onDisk << " still on disk\n";
        QDir(folder).removeRecursively();
    }
}

// Runs vimo with a pseudo-terminal (raw, so its bytes arrive as written) as standard input,
// output and error; everything it wrote, and its exit code in *exitCode.
QByteArray RunOnTerminal(const QStringList& args, const QString& workDir, int* exitCode) {
    std::vector<std::string> words;
    // Arguments and folder name are prepared before the fork, so the child has little to do before
    // it becomes the program.
    std::vector<char*> argv = ArgvOf(QStringLiteral(VIMO_CLI_PATH), args, words);
    const std::string dir = QFile::encodeName(workDir).toStdString();

    termios raw{};
    // Raw mode turns off output processing. Otherwise the terminal would turn each "\n" into
    // "\r\n", and the exact comparisons in the test below would fail.
    cfmakeraw(&raw);
    // A new pseudo-terminal has a size of 0 by 0 on Linux, so a definite width and height are set.
    winsize size{};
    size.ws_col = 200;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &raw, &size);
    if (pid == 0) {
        // Reached in the child alone. If the folder cannot be entered or the program not started,
        // the child leaves with 127 through _exit, which skips the exit handlers and buffers
        // inherited from the test process.
        if (::chdir(dir.c_str()) == 0) {
            ::setenv("LC_ALL", "en_US.UTF-8", 1);
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }
    QByteArray output;
    *exitCode = -1;
    if (pid < 0)
        return output;
    for (;;) {
        pollfd wait{master, POLLIN, 0};
        // The 60 seconds apply to each wait for output, not to the whole run. After the kill the
        // child has not exited normally, so the exit code stays -1.
        if (::poll(&wait, 1, 60000) <= 0) {
            ::kill(pid, SIGKILL); // hung: the test fails on its exit code
            break;
        }
        char buffer[4096];
        // Reading goes on until the program closes its side, and only then is it waited for.
        // Waiting first could block both, once the terminal's buffer is full.
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) // EIO once the program has ended and closed its side
            break;
        output.append(buffer, got);
    }
    ::close(master);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    return output;
}

TEST_F(CollectionCliTest, OnATerminalAProgressLineIsRedrawnAndClearedBeforeEachMessage) {
    qint64 bytes = 0;
    // Numbers 0 to 18 give 19 different names over three folders, so none is refused as a twin.
    // With cut.jpg this makes the 20 files that the progress line must show.
    for (int i = 0; i < 19; ++i)
        bytes += MakePicture(
                     QStringLiteral("Photos/d%1/IMG_%2.JPG").arg(i % 3).arg(i, 4, 10, QChar('0')),
                     i + 1, 64, 48)
                     .size();
    // The last file in order, so the line has been drawn when its message comes.
    const QByteArray cut = MakePicture("Photos/zz/cut.jpg", 50, 64, 48);
    WriteFile("Photos/zz/cut.jpg", cut.left(cut.size() / 2));

    int exitCode = -1;
    const QByteArray output =
        RunOnTerminal({"--db", db_, "add", "arc", "Photos", "--recursive"}, dir_.path(), &exitCode);
    const QString text = QString::fromUtf8(output);
    EXPECT_EQ(exitCode, 1) << text.toStdString();
    // Matches one drawing of the line: back to the start with a carriage return, text without a
    // line break, then the code that erases to the end of the line.
    static const QRegularExpression line(QStringLiteral("\r[^\r\n]*of 20 files[^\r\n]*\033\\[K"));
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
    // The line is erased before the message, so no remains of it stand behind the text.
    EXPECT_TRUE(text.contains("\r\033[K" + InvalidGraphicText("cut.jpg") + "\n"))
        << text.toStdString();
    // The ending is compared exactly, so nothing may be drawn between the last message, the
    // summary and the end of the output.
    EXPECT_TRUE(text.endsWith("vimo: not added: cut.jpg\n" +
                              FormatAddSummary({.added = 19, .addedBytes = bytes, .damaged = 1}) +
                              "\n"))
        << text.toStdString();
    // The line drawn last was cleared: the last code written is a clear.
    const qsizetype last = text.lastIndexOf("\033[K");
    // A drawn line also ends in this code, but with text before it; a carriage return directly
    // before it marks a pure clear. Testing last > 0 also covers the -1 of a failed search before
    // text is indexed.
    EXPECT_TRUE(last > 0 && text[last - 1] == '\r') << text.toStdString();
    EXPECT_EQ(Members().size(), 19u);
}

// The workers change when files are decoded, never what is stored nor its order.
TEST_F(CollectionCliTest, ThreadsChangeNothingThatIsStored) {
    // Three formats and sizes from 40 by 30 to 139 by 107 make the decoding work uneven, so with
    // four workers files may well be finished out of order.
    for (int i = 0; i < 12; ++i) {
        const char* suffix = i % 3 == 0 ? "png" : i % 3 == 1 ? "gif" : "jpg";
        MakePicture(QStringLiteral("Photos/d%1/p%2.%3").arg(i % 4).arg(i).arg(suffix), i + 1,
                    40 + 9 * i, 30 + 7 * i);
    }
    ASSERT_EQ(Vimo({"create", "four"}).exitCode, 0);
    const CliRun one = Vimo({"add", "arc", "Photos", "--recursive", "--jobs", "1"});
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
    const CliRun four = Vimo({"add", "four", "Photos", "--recursive", "--jobs", "4"});
    EXPECT_EQ(four.exitCode, 0) << four.err.toStdString();
    const std::vector<Member> single = Members("arc");
    // Rules out that the comparison below passes because both lists are empty.
    EXPECT_EQ(single.size(), 12u);
    // Compares whole members in order, previews included, between the run with one worker and the
    // run with four.
    EXPECT_EQ(Members("four"), single);
    EXPECT_EQ(LastLine(one.err), LastLine(four.err));
}

TEST_F(CollectionCliTest, WrongFlagsAreUsageErrors) {
    MakePicture("Photos/a.jpg", 1);
    // The values 0 and 1025 lie just outside the allowed range, and -2 must be read as the value
    // of --jobs, not as another option. Other rows leave a value out, give one to a plain flag, or
    // use a flag with a command that does not take it.
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"add", "arc", "Photos", "--jobs", "0"}, "--jobs takes a number from 1 to 1024, not: 0"},
        {{"add", "arc", "Photos", "--jobs", "x"}, "--jobs takes a number from 1 to 1024, not: x"},
        {{"move", "arc", "Photos", "--jobs", "-2"},
         "--jobs takes a number from 1 to 1024, not: -2"},
        {{"add", "arc", "Photos", "--jobs", "1025"},
         "--jobs takes a number from 1 to 1024, not: 1025"},
        {{"add", "arc", "Photos", "--jobs"}, "unknown option or missing value: --jobs"},
        {{"add", "arc", "Photos", "--recursive=yes"},
         "unknown option or missing value: --recursive=yes"},
        {{"extract", "arc", "a.jpg", "--recursive"},
         "unknown option or missing value: --recursive"},
        {{"delete", "arc", "a.jpg", "--keep-both", "--yes"},
         "unknown option or missing value: --keep-both"},
        {{"list", "arc", "--jobs", "2"}, "--jobs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = Vimo(c.args);
        // Usage errors give 2, apart from the 1 that the other tests expect when a run could not
        // take every file.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    // Each command must be rejected before it does any work, so Photos/a.jpg is not stored by any
    // of the add and move rows.
    EXPECT_TRUE(Members().empty());
}

} // namespace
} // namespace vimo::testing
