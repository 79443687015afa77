#pragma once
// Fixtures for the database layer's tests: databases are set up and inspected through the
// SQLite C API directly, independently of the code under test.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vimo::testing {

inline const char* const kSchema =
    "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);"
    "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER,"
    " PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB);";

// Runs SQL on a database file (created when missing) through a connection of its own.
inline void RunSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Hands each row of a read-only query to `row` (the statement stands on that row); the
// database file is opened for the query alone.
template <typename Row> void ForEachQueryRow(const QString& path, const char* sql, Row row) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW && row(stmt)) {
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

// A column of the current row as text; `null` for a Null.
inline QString ColumnText(sqlite3_stmt* stmt, int column, const QString& null = {}) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text) : null;
}

// The first column of the first row of a query, as text ("" when there is no row).
inline QString QueryText(const QString& path, const char* sql) {
    QString result;
    ForEachQueryRow(path, sql, [&result](sqlite3_stmt* stmt) {
        result = ColumnText(stmt, 0);
        return false; // the first row only
    });
    return result;
}

// Every row of a query: columns joined by '|', rows ended by newlines (Null as "<null>").
inline QString QueryAll(const QString& path, const char* sql) {
    QString result;
    ForEachQueryRow(path, sql, [&result](sqlite3_stmt* stmt) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            columns << ColumnText(stmt, i, QStringLiteral("<null>"));
        result += columns.join(QLatin1Char('|')) + QLatin1Char('\n');
        return true;
    });
    return result;
}

inline QByteArray Pattern(int size, int seed = 7) {
    QByteArray bytes(size, Qt::Uninitialized);
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

class TempFolder : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QStringList Entries() const {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    void WriteFile(const QString& name, const QByteArray& bytes) const {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray ReadFile(const QString& name) const {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
};

} // namespace vimo::testing
