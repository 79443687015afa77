// vimoview and vimo run as a user runs them: --help, --version, usage errors and `vimo help`,
// with no display to be had and a working folder whose files must stay untouched; and
// vimoview's start in the current folder and in the user's folder, up to its shown window.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class ProgramCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* folder : {"work", "home", "runtime", "data"})
            ASSERT_TRUE(QDir(root_.path()).mkpath(folder));
        ::chmod(QFile::encodeName(Path("runtime")).constData(), 0700);
        // A working folder whose files the options must leave alone.
        Write("work/vimo20.mdb", "a database that is not one");
        Write("work/vimo20.opt", QByteArray(23, '\x01'));
    }

    QString Path(const QString& name) const { return root_.filePath(name); }

    void Write(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The digest of every file in the working folder, by name.
    QByteArray WorkFolderDigest() const {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const QDir work(Path("work"));
        for (const QString& name :
             work.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile file(work.filePath(name));
            hash.addData(name.toUtf8());
            if (file.open(QIODevice::ReadOnly))
                hash.addData(file.readAll());
        }
        return hash.result();
    }

    // Runs the program in the working folder with an environment of the test's own; no display
    // unless platform names one.
    Outcome Start(const QString& program, const QStringList& arguments,
                  const QString& platform = QStringLiteral("no-such-platform"),
                  const QStringList& extraEnvironment = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "VIMOVIEW_QUIT_WHEN_SHOWN"})
            env.remove(QString::fromLatin1(name));
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert("HOME", Path("home"));
        env.insert("XDG_DATA_HOME", Path("data"));
        env.insert("XDG_RUNTIME_DIR", Path("runtime"));
        for (const QString& entry : extraEnvironment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(Path("work"));
        process.start(program, arguments);
        Outcome run;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    QTemporaryDir root_;
};

TEST_F(ProgramCommandLineTest, HelpVersionAndUsageErrorsNeedNoDisplayAndTouchNoFile) {
    struct Case {
        const char* program;
        QStringList arguments;
        int exitCode;
        QString out; // the start of standard output (empty: none at all)
        QString err; // somewhere in standard error (empty: none at all)
    };
    const char* viewer = VIMOVIEW_PATH;
    const char* vimo = VIMO_PATH;
    const QString version = QStringLiteral(PROJECT_VERSION_TEXT);
    const Case cases[] = {
        {viewer, {"--help"}, 0, "Usage: vimoview [--user-folder] [--db FILE|URI] [FILE...]\n", ""},
        {viewer, {"-h", "--user-folder", "cat.bmp"}, 0, "Usage: vimoview", ""},
        {viewer, {"--version"}, 0, "vimoview " + version + "\n", ""},
        {viewer, {"--bogus"}, 2, "", "vimoview: unknown option: --bogus\nUsage: vimoview"},
        {viewer, {"--db"}, 2, "", "vimoview: --db needs a value\nUsage: vimoview"},
        {vimo, {"--version"}, 0, "vimo " + version + "\n", ""},
        {vimo, {"--help"}, 0, "Usage: vimo [--db FILE|URI] COMMAND", ""},
        {vimo, {"help"}, 0, "Usage: vimo [--db FILE|URI] COMMAND", ""},
        {vimo,
         {"help", "list"},
         0,
         "Usage: vimo [--db FILE|URI] list ARCHIVE\n    print the member lines of ARCHIVE",
         ""},
        {vimo, {"help", "init-db"}, 0, "Usage: vimo init-db FILE|URI\n    make a new, empty", ""},
        {vimo, {"help", "image", "edit"}, 0, "Usage: vimo image edit IN OUT [STEP...]", ""},
        // A verb without a row of its own is found in its row's synopsis.
        {vimo, {"help", "image", "info"}, 0, "Usage: vimo image info|show-info|check FILE...", ""},
        {vimo, {"help", "nosuch"}, 2, "", "vimo: help: unknown command: nosuch\nUsage: vimo"},
        {vimo, {"help", "image", "nosuch"}, 2, "", "unknown command: image nosuch"},
        {vimo, {"--bogus"}, 2, "", "vimo: unknown option or missing value: --bogus"},
    };
    const QByteArray before = WorkFolderDigest();
    for (const Case& c : cases) {
        const Outcome run = Start(QString::fromLocal8Bit(c.program), c.arguments);
        const std::string name =
            (QString::fromLocal8Bit(c.program).section('/', -1) + ' ' + c.arguments.join(' '))
                .toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << name << "\n" << run.err.toStdString();
        if (c.out.isEmpty())
            EXPECT_EQ(run.out, QString()) << name;
        else
            EXPECT_TRUE(run.out.startsWith(c.out)) << name << ":\n" << run.out.toStdString();
        if (c.err.isEmpty())
            EXPECT_EQ(run.err, QString()) << name;
        else
            EXPECT_TRUE(run.err.contains(c.err)) << name << ":\n" << run.err.toStdString();
    }
    EXPECT_EQ(WorkFolderDigest(), before);
    EXPECT_FALSE(QFile::exists(Path("data/vimo")));
}

TEST_F(ProgramCommandLineTest, HelpOfTheImageCommandNamesEveryImageRow) {
    const Outcome run = Start(VIMO_PATH, {"help", "image"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.count(
                  QRegularExpression("^Usage: vimo image", QRegularExpression::MultilineOption)),
              4)
        << run.out.toStdString();
}

// With VIMOVIEW_QUIT_WHEN_SHOWN=1 the program ends, with 0, once its window is up.
TEST_F(ProgramCommandLineTest, StartsInTheCurrentFolderOrInTheUsersFolderMadeOnFirstStart) {
    // A working folder vimoview can start in: the database of `vimo init-db` and the options.
    QFile::remove(Path("work/vimo20.mdb"));
    ASSERT_EQ(QProcess::execute(VIMO_PATH, {"init-db", Path("work/vimo20.mdb")}), 0);
    const QRegularExpression shown("^shown after [0-9]+ ms$", QRegularExpression::MultilineOption);
    const QStringList quit{"VIMOVIEW_QUIT_WHEN_SHOWN=1"};

    const Outcome inWork = Start(VIMOVIEW_PATH, {}, "offscreen", quit);
    EXPECT_EQ(inWork.exitCode, 0) << inWork.err.toStdString();
    EXPECT_TRUE(shown.match(inWork.err).hasMatch()) << inWork.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("data/vimo")));

    const QByteArray work = WorkFolderDigest();
    const Outcome inUserFolder = Start(VIMOVIEW_PATH, {"--user-folder"}, "offscreen", quit);
    EXPECT_EQ(inUserFolder.exitCode, 0) << inUserFolder.err.toStdString();
    EXPECT_TRUE(shown.match(inUserFolder.err).hasMatch()) << inUserFolder.err.toStdString();
    EXPECT_EQ(WorkFolderDigest(), work);
    const QDir made(Path("data/vimo"));
    EXPECT_TRUE(made.exists("vimo20.mdb"));
    QFile options(made.filePath("vimo20.opt"));
    ASSERT_TRUE(options.open(QIODevice::ReadOnly));
    EXPECT_EQ(options.readAll(), QByteArray("\x01\x01", 2) + QByteArray(20, '\0') + '\x01');
    EXPECT_EQ(QDir(made.filePath("animate")).entryList(QDir::Files).size(), 60);
}

} // namespace
