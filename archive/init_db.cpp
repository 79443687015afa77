// Making a new, empty archive database.

#include "archive/database.h"
#include "browser/durable_file.h"

#include <QFile>

namespace vimo {

namespace {

// The tables exactly as the program expects them (long columns last, so that reading the
// small columns of a row does not step over stored files), and the indexes behind the
// member lookups by archive and name and the archive lookups by name. NameKey holds a
// member name's key (MemberNameKey); its unique index stores a name once per archive even
// when two programs add it at once. Rows other programs write leave it Null. The member index also
// holds the size and the description, so listing an archive reads the index alone and never
// a table row, whose first page is mostly stored bytes.
const char* const kSchema[] = {
    "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT)",
    "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER, "
    "PreviewSize INTEGER, Description TEXT, NameKey TEXT, PreviewStuff BLOB, FileStuff BLOB)",
    "CREATE INDEX GraphicsByArchiveAndName ON Graphics (ArchiveNumber, Name, FileSize, "
    "Description)",
    "CREATE UNIQUE INDEX GraphicsByArchiveAndKey ON Graphics (ArchiveNumber, NameKey)",
    "CREATE UNIQUE INDEX ArchivesByName ON Archives (Name)",
};

// The same tables on a server: unquoted (so lower-case) names, an identity column as the row
// key, member bytes as large objects and previews as bytea (stored as they are: JPEG does not
// compress). Names sort as in a file (bytewise, "C"); archive names are unique.
const char* const kServerSchema[] = {
    "CREATE TABLE Archives (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
    "Number integer, Name text COLLATE \"C\", Password text)",
    "CREATE TABLE Graphics (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
    "ArchiveNumber integer, Name text COLLATE \"C\", FileSize integer, PreviewSize integer, "
    "Description text, NameKey text, PreviewStuff bytea, FileStuff oid)",
    "ALTER TABLE Graphics ALTER COLUMN PreviewStuff SET STORAGE EXTERNAL",
    "CREATE INDEX GraphicsByArchiveAndName ON Graphics (ArchiveNumber, Name) "
    "INCLUDE (FileSize, Description, id)",
    "CREATE UNIQUE INDEX GraphicsByArchiveAndKey ON Graphics (ArchiveNumber, NameKey)",
    "CREATE UNIQUE INDEX ArchivesByName ON Archives (Name)",
};

bool WriteServerSchema(const QString& uri, QString* error) {
    pg::ConnectionHandle conn = pg::Connect(uri, error);
    if (!conn)
        return false;
    const pg::Result existing =
        pg::Exec(conn.get(),
                 QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE "
                                "table_schema = current_schema() AND table_name IN "
                                "('archives', 'graphics')"),
                 {}, error);
    if (!existing.ok())
        return false;
    if (existing.Int64(0, 0) != 0) {
        if (error)
            *error = QStringLiteral("%1 holds archive tables already").arg(pg::ShownName(uri));
        return false;
    }
    if (!pg::Exec(conn.get(), QStringLiteral("BEGIN"), {}, error).ok())
        return false;
    for (const char* statement : kServerSchema) {
        if (!pg::Exec(conn.get(), QString::fromLatin1(statement), {}, error).ok())
            return false; // closing the connection rolls the transaction back
    }
    return pg::Exec(conn.get(), QStringLiteral("COMMIT"), {}, error).ok();
}

bool WriteSchema(const QString& path, QString* error) {
    // No following of a symbolic link put in place of the file just made.
    sql::ConnectionHandle db = sql::OpenExisting(path, error, /*noFollow=*/true);
    // Large pages: a long column is read page by page, so a member of 100 MB costs 1,600
    // reads instead of 25,600. Only the first write fixes the page size.
    if (!db || !sql::Execute(db.get(), QStringLiteral("PRAGMA page_size=65536"), {}, error) ||
        !sql::Execute(db.get(), QStringLiteral("BEGIN"), {}, error))
        return false;
    for (const char* statement : kSchema) {
        if (!sql::Execute(db.get(), QString::fromLatin1(statement), {}, error))
            return false; // closing the connection rolls the transaction back
    }
    return sql::Execute(db.get(), QStringLiteral("COMMIT"), {}, error);
}

} // namespace

bool CreateEmptyDatabase(const QString& path, QString* error) {
    if (pg::IsServerName(path)) {
        QString reason;
        if (WriteServerSchema(path, &reason))
            return true;
        if (error)
            *error = QStringLiteral("cannot write the tables into %1: %2")
                         .arg(pg::ShownName(path), reason);
        return false;
    }
    QString reason;
    if (files::PathExists(path)) {
        if (error)
            *error = QStringLiteral("%1 already exists").arg(path);
        return false;
    }
    if (!files::CreateNewFile(path, &reason)) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, reason);
        return false;
    }
    if (!WriteSchema(path, &reason)) {
        QFile::remove(path);
        if (error)
            *error = QStringLiteral("cannot write the tables into %1: %2").arg(path, reason);
        return false;
    }
    files::SyncFolderOf(path);
    return true;
}

} // namespace vimo
