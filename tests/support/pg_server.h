#pragma once
// A real PostgreSQL server for tests, one per test program: initdb into a temporary folder,
// started with no TCP listener and its Unix socket in that folder, stopped and removed at the
// end. Run as root, the server's programs run as the postgres system user through runuser.

#include <QString>

#include <memory>

namespace vimo::testing {

class PgServer {
public:
    // A new running server, or null with the reason in `whyNot` (PostgreSQL's server programs
    // are not installed, initdb or the start failed).
    static std::unique_ptr<PgServer> Start(QString* whyNot);
    // The program's one server, started on first use and stopped when the program ends; null
    // with the reason when there is none.
    static PgServer* Shared(QString* whyNot);
    // True under CI=true: there a missing server fails a test instead of skipping it.
    static bool Required();

    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // A connection URI for a database of this server (socket folder and user in its query).
    QString Uri(const QString& database) const;
    // Makes a new empty database; false with the server's words in *error.
    bool CreateDatabase(const QString& name, QString* error);
    // A database of a fresh name ("t1", "t2", ...), made empty; its URI, or empty on failure.
    QString NewDatabase(QString* error);

    // The rows of a query run with psql on the named database, columns split by '|', rows by
    // newlines; empty (and *ok false) when psql failed.
    QString Query(const QString& database, const QString& sql, bool* ok = nullptr) const;
    // The database name of a URI that NewDatabase gave.
    static QString DatabaseOf(const QString& uri);

    // Stops the server at once (as a crash would) or starts it again, on the same folder.
    bool Stop();
    bool Restart();

    const QString& socketDir() const { return socketDir_; }

private:
    PgServer() = default;
    bool Run(const QStringList& arguments, QString* output) const;

    QString binDir_;
    QString tempDir_;
    QString dataDir_;
    QString socketDir_;
    bool asPostgres_ = false; // root: the programs run as the postgres user
    bool running_ = false;
    int databases_ = 0;
};

} // namespace vimo::testing
