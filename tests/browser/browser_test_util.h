#pragma once
// Small helpers for the disk browser tests: files and folders made in a temporary folder.

#include <QDir>
#include <QFile>
#include <QString>

namespace vimo::test {

// Creates (or overwrites) a file with a few bytes; false on failure.
inline bool MakeFile(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool MakeFolder(const QString& path) {
    return QDir().mkpath(path);
}

} // namespace vimo::test
