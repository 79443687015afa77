// Making a new, empty archive database.

#include "archive/database.h"
#include "browser/durable_file.h"

#include <QFile>

namespace vimo {

namespace {

// The tables exactly as the program expects them (long columns last, so that reading the
// small columns of a row does not step over stored files), and the indexes behind the
// member lookups by archive and name and the archive lookups by name. The member index also
// holds the size and the description, so listing an archive reads the index alone and never
// a table row, whose first page is mostly stored bytes.
const char* const kSchema[] = {
    "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT)",
    "CREATE TABLE Graphics (ArchiveNumber INTEGER, Name TEXT, FileSize INTEGER, "
    "PreviewSize INTEGER, Description TEXT, PreviewStuff BLOB, FileStuff BLOB)",
    "CREATE INDEX GraphicsByArchiveAndName ON Graphics (ArchiveNumber, Name, FileSize, "
    "Description)",
    "CREATE INDEX ArchivesByName ON Archives (Name)",
};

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
