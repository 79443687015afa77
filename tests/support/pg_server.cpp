/*
 * Runs a throwaway PostgreSQL server and talks to it through the server's own command line
 * programs. Start finds the programs, makes a temporary folder, runs initdb in it, appends
 * settings and calls Restart for the first start; the destructor stops the server before it
 * deletes the folder. Server programs go through Run, which changes to the postgres user when we
 * are root, while client programs call RunProgram directly. Both end in a fork and exec whose
 * output is caught in a file.
 */
#include "tests/support/pg_server.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vimo::testing {

namespace {

// The newest installed server's programs, preferring version 15.
QString FindBinDir() {
    const QString preferred = QStringLiteral("/usr/lib/postgresql/15/bin");
    if (QFile::exists(preferred + QStringLiteral("/initdb")))
        return preferred;
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Walks the sorted names from the end, so of 14 and 16 the latter is tried first. A folder
    // without initdb, such as one with client programs only, is passed over.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const QString bin = versions.filePath(*it) + QStringLiteral("/bin");
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

// Runs a program with its arguments (no shell), its outputs into *output; true on status 0.
// Not QProcess: the shared server is stopped from a static destructor at the program's end.
bool RunProgram(const QStringList& argv, QString* output) {
    char logName[] = "/tmp/vimo-pg-run-XXXXXX";
    const int log = mkstemp(logName);
    if (log < 0)
        return false;
    // The open descriptor keeps the file usable, and it vanishes even if the test is killed.
    // Unlike a pipe, a file cannot fill up and block the child, and reading it ends even if a
    // process left behind still holds it open.
    unlink(logName);
    std::vector<QByteArray> bytes;
    for (const QString& argument : argv)
        bytes.push_back(argument.toLocal8Bit());
    // These pointers lead into `bytes`, which must stay unchanged until execv; execv also needs
    // the null at the end.
    std::vector<char*> args;
    for (QByteArray& b : bytes)
        args.push_back(b.data());
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(log, 1);
        dup2(log, 2);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, 0);
        // No PATH search is made, so the first argument must be a full path.
        execv(args[0], args.data());
        // Not exit(): the child is a copy of the test program, and exit would run its static
        // destructors, among them the one that stops the shared server.
        _exit(127);
    }
    int status = 0;
    // A failed fork gives -1, and then there is nothing to wait for.
    const bool ran = child > 0 && waitpid(child, &status, 0) == child;
    QByteArray text;
    // The child wrote through the same file offset, which now stands at the end, so it is set back
    // before reading.
    if (lseek(log, 0, SEEK_SET) == 0) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(log, buffer, sizeof buffer)) > 0)
            text.append(buffer, got);
    }
    close(log);
    if (output)
        *output = QString::fromLocal8Bit(text);
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Only the exact text "true" counts; "1" or "TRUE" does not.
bool PgServer::Required() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && QString::fromLocal8Bit(ci).compare(QStringLiteral("true")) == 0;
}

// For initdb and pg_ctl, which refuse to run as root. The "--" ends runuser's own options, so that
// -D and the like reach the program.
bool PgServer::Run(const QStringList& arguments, QString* output) const {
    QStringList argv;
    if (asPostgres_)
        argv << QStringLiteral("/usr/sbin/runuser") << QStringLiteral("-u")
             << QStringLiteral("postgres") << QStringLiteral("--");
    argv << arguments;
    return RunProgram(argv, output);
}

std::unique_ptr<PgServer> PgServer::Start(QString* whyNot) {
    const auto fail = [whyNot](const QString& reason) {
        if (whyNot)
            *whyNot = reason;
        return nullptr;
    };
    // When a later step fails, returning null destroys this object, and its destructor removes the
    // folder made so far.
    std::unique_ptr<PgServer> server(new PgServer);
    server->binDir_ = FindBinDir();
    if (server->binDir_.isEmpty())
        return fail(QStringLiteral("PostgreSQL's server programs are not installed "
                                   "(/usr/lib/postgresql/15/bin/initdb)"));
    char dirName[] = "/tmp/vimo-pg-XXXXXX"; // short: the socket's path must fit 107 bytes
    if (mkdtemp(dirName) == nullptr)
        return fail(QStringLiteral("no temporary folder for the server"));
    server->tempDir_ = QString::fromLocal8Bit(dirName);
    server->dataDir_ = server->tempDir_ + QStringLiteral("/data");
    server->socketDir_ = server->tempDir_;
    if (geteuid() == 0) {
        const passwd* postgres = getpwnam("postgres");
        if (postgres == nullptr)
            return fail(QStringLiteral("there is no postgres user to run the server as"));
        // mkdtemp makes the folder private to its owner, so it must change hands before initdb
        // runs as postgres.
        if (chown(dirName, postgres->pw_uid, postgres->pw_gid) != 0)
            return fail(QStringLiteral("cannot give the server's folder to postgres"));
        server->asPostgres_ = true;
    }
    QString output;
    // With "trust" the client programs need no password, and the superuser's name must match the
    // user given in Uri, CreateDatabase and Query.
    if (!server->Run({server->binDir_ + QStringLiteral("/initdb"), QStringLiteral("-D"),
                      server->dataDir_, QStringLiteral("-U"), QStringLiteral("postgres"),
                      QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                      QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                      QStringLiteral("--no-sync")},
                     &output))
        return fail(QStringLiteral("initdb failed: ") + output);
    // Appended settings win over the defaults above them. No fsync (the machine does not
    // crash under a test), but commits are written before they return, so that a stop as a
    // crash (Stop) loses none.
    QFile conf(server->dataDir_ + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append | QIODevice::Text))
        return fail(QStringLiteral("cannot write the server's settings"));
    // With no TCP listener the port only names the socket file, so it cannot clash with another
    // server on 5432. The path /tmp/vimo-pg-XXXXXX/.s.PGSQL.5432 has 33 characters.
    conf.write(QStringLiteral("listen_addresses = ''\n"
                              "unix_socket_directories = '%1'\n"
                              "port = 5432\n"
                              "fsync = off\n"
                              "full_page_writes = off\n"
                              "max_connections = 60\n"
                              "shared_buffers = 32MB\n")
                   .arg(server->socketDir_)
                   .toUtf8());
    conf.close();
    if (!server->Restart())
        return fail(QStringLiteral("the server did not start"));
    return server;
}

// The start is tried once per program: after a failure later calls get null at once, with the
// reason kept from the first try.
PgServer* PgServer::Shared(QString* whyNot) {
    static QString reason;
    static const std::unique_ptr<PgServer> server = Start(&reason);
    if (!server && whyNot)
        *whyNot = reason;
    return server.get();
}

PgServer::~PgServer() {
    if (running_)
        Stop();
    if (!tempDir_.isEmpty()) {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(tempDir_.toStdString(), ignored);
    }
}

// "immediate" skips the shutdown checkpoint, so the next Restart recovers from the write-ahead
// log. When stopping fails, running_ stays true and the destructor tries again.
bool PgServer::Stop() {
    QString output;
    const bool stopped = Run({binDir_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDir_,
                              QStringLiteral("-m"), QStringLiteral("immediate"),
                              QStringLiteral("-w"), QStringLiteral("stop")},
                             &output);
    if (stopped)
        running_ = false;
    return stopped;
}

// Only starts: a running server needs Stop first. The -w makes pg_ctl wait until the server is
// ready, so callers may connect as soon as this returns true.
bool PgServer::Restart() {
    QString output;
    running_ = Run({binDir_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDir_,
                    QStringLiteral("-l"), tempDir_ + QStringLiteral("/server.log"),
                    QStringLiteral("-w"), QStringLiteral("start")},
                   &output);
    return running_;
}

QString PgServer::Uri(const QString& database) const {
    return QStringLiteral("postgresql:///%1?host=%2&port=5432&user=postgres")
        .arg(database, socketDir_);
}

bool PgServer::CreateDatabase(const QString& name, QString* error) {
    QString output;
    const bool made = RunProgram({binDir_ + QStringLiteral("/createdb"), QStringLiteral("-h"),
                                  socketDir_, QStringLiteral("-p"), QStringLiteral("5432"),
                                  QStringLiteral("-U"), QStringLiteral("postgres"), name},
                                 &output);
    if (!made && error)
        *error = output;
    return made;
}

// -X ignores the user's psqlrc, which could change the output. Error output is mixed in, so a
// notice shows up among the rows, and trimming also takes blanks off the first and last value. An
// empty result with *ok true means no rows or only blank text.
QString PgServer::Query(const QString& database, const QString& sql, bool* ok) const {
    QString output;
    const bool ran = RunProgram(
        {binDir_ + QStringLiteral("/psql"), QStringLiteral("-X"), QStringLiteral("-At"),
         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socketDir_,
         QStringLiteral("-p"), QStringLiteral("5432"), QStringLiteral("-U"),
         QStringLiteral("postgres"), QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
        &output);
    if (ok)
        *ok = ran;
    return ran ? output.trimmed() : QString();
}

QString PgServer::DatabaseOf(const QString& uri) {
    const qsizetype start = uri.indexOf(QStringLiteral(":///")) + 4;
    return uri.mid(start, uri.indexOf(u'?') - start);
}

QString PgServer::NewDatabase(QString* error) {
    // Counted up before the attempt, so a name that failed is not tried again.
    const QString name = QStringLiteral("t%1").arg(++databases_);
    return CreateDatabase(name, error) ? Uri(name) : QString();
}

} // namespace vimo::testing
