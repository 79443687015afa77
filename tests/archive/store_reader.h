#pragma once
// Reads an archive database directly, without vimo's own code, for tests that check what a
// command stored: a database file through the SQLite C API, a server database through psql.

#include "tests/support/pg_server.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>

namespace vimo::testing {

class StoreInspector {
public:
    // A database file's path, or the URI of a database on the test program's server.
    explicit StoreInspector(const QString& database)
        : database_(database), server_(database.startsWith(QStringLiteral("postgresql:"))) {}

    // The members of the named archive with their stored file bytes (empty when none).
    std::map<QString, QByteArray> Members(const QString& archive) const {
        std::map<QString, QByteArray> rows;
        if (server_) {
            QString name = archive;
            const QString output = Psql(
                QStringLiteral("SELECT encode(convert_to(g.name, 'UTF8'), 'hex'), g.filestuff IS "
                               "NULL, encode(lo_get(g.filestuff), 'hex') FROM graphics g JOIN "
                               "archives a ON a.number = g.archivenumber WHERE a.name = '%1'")
                    .arg(name.replace(QLatin1Char('\''), QStringLiteral("''"))));
            for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QStringList columns = line.split(QLatin1Char('|'));
                EXPECT_EQ(columns.size(), 3) << line.toStdString();
                if (columns.size() != 3)
                    continue;
                rows[QString::fromUtf8(QByteArray::fromHex(columns[0].toLatin1()))] =
                    columns[1] == QLatin1String("t") ? QByteArray()
                                                     : QByteArray::fromHex(columns[2].toLatin1());
            }
            return rows;
        }
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(database_).constData(), &db,
                                  SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT g.Name, g.FileStuff FROM Graphics g JOIN Archives a "
                                     "ON a.Number = g.ArchiveNumber WHERE a.Name = ?",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        const QByteArray name = archive.toUtf8();
        // `name` outlives the statement, so SQLite need not copy it.
        sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), nullptr);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            QByteArray& bytes = rows[QString::fromUtf8(text ? text : "")];
            if (sqlite3_column_type(stmt, 1) != SQLITE_NULL)
                bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 1)),
                                   sqlite3_column_bytes(stmt, 1));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    // Every byte the database holds, to search in: a file's bytes on the disk; on a server
    // the archives' and members' texts and previews and every large object, whether a row
    // still names it or not.
    QByteArray Everything() const {
        if (!server_) {
            QFile file(database_);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << database_.toStdString();
            return file.readAll();
        }
        const QString output = Psql(QStringLiteral(
            "SELECT encode(convert_to(concat(name, password), 'UTF8'), 'hex') FROM archives "
            "UNION ALL SELECT encode(convert_to(concat(name, description), 'UTF8') || "
            "coalesce(previewstuff, ''::bytea), 'hex') FROM graphics "
            "UNION ALL SELECT encode(lo_get(oid), 'hex') FROM pg_largeobject_metadata"));
        QByteArray all;
        for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            all += QByteArray::fromHex(line.toLatin1());
        return all;
    }

    // Runs a statement, written for that kind of database, directly on it.
    ::testing::AssertionResult Run(const QString& sql) const {
        if (server_) {
            bool ok = false;
            Psql(sql, &ok);
            if (ok)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "psql refused: " << sql.toStdString();
        }
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(database_).constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return ::testing::AssertionFailure() << "cannot open " << database_.toStdString();
        }
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        const std::string text = message ? message : "";
        sqlite3_free(message);
        sqlite3_close(db);
        if (rc == SQLITE_OK)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << text << ": " << sql.toStdString();
    }

private:
    QString Psql(const QString& sql, bool* ok = nullptr) const {
        PgServer* server = PgServer::Shared(nullptr);
        EXPECT_NE(server, nullptr);
        if (!server) {
            if (ok)
                *ok = false;
            return {};
        }
        bool ran = false;
        const QString output = server->Query(PgServer::DatabaseOf(database_), sql, &ran);
        if (ok)
            *ok = ran;
        else
            EXPECT_TRUE(ran) << sql.toStdString();
        return output;
    }

    QString database_;
    bool server_;
};

} // namespace vimo::testing
