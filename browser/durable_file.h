#pragma once
// Small file-system steps for files the program creates or replaces whole.

#include <QString>

namespace vimo::files {

// Creates an empty file at path, failing when anything (a file, a folder, a symbolic link,
// even a dangling one) already exists there.
bool CreateNewFile(const QString& path, QString* error);
// Flushes a file's contents to the disk.
bool SyncFile(const QString& path);
// Flushes the folder holding path, so a rename or creation in it survives a power cut.
bool SyncFolderOf(const QString& path);
// True when anything exists at path, a dangling symbolic link included.
bool PathExists(const QString& path);
// Writes all size bytes to the descriptor, going on after interruptions and short writes.
// False on an error (errno tells which).
bool WriteAll(int fd, const char* data, qsizetype size);

} // namespace vimo::files
