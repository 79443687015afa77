// A second program beside the one under test: opens a database file through the program's
// own connection, says "ready", and on a line on standard input commits one archive row.
// While another connection holds the file locked it says "waiting" (once) and waits as the
// program's connections do; "committed" once the row is in. Exit 0 only when it committed.
// With --spill it instead renames every archive (the names staying unique) and member and then
// writes a large member, in one transaction with a tiny page cache, so that uncommitted pages
// reach the file; it says "spilled" and waits to be killed.
//
//   db_commit_helper FILE ARCHIVE-NAME [--spill]

#include "archive/sqlite_handles.h"

#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace {

struct Waiting {
    bool said = false;
    QElapsedTimer timer;
};

int WaitWhileBusy(void* arg, int /*count*/) {
    auto* waiting = static_cast<Waiting*>(arg);
    if (!waiting->said) {
        waiting->said = true;
        waiting->timer.start();
        std::printf("waiting\n");
        std::fflush(stdout);
    }
    if (waiting->timer.elapsed() > vimo::sql::kBusyTimeoutMs)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const bool spill = argc == 4 && std::string(argv[3]) == "--spill";
    if (argc != 3 && !spill) {
        std::fprintf(stderr, "usage: db_commit_helper FILE ARCHIVE-NAME [--spill]\n");
        return 2;
    }
    QString error;
    vimo::sql::ConnectionHandle db =
        vimo::sql::OpenExisting(QString::fromLocal8Bit(argv[1]), &error);
    if (!db) {
        std::fprintf(stderr, "cannot open: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    Waiting waiting;
    sqlite3_busy_handler(db.get(), WaitWhileBusy, &waiting);
    if (spill) {
        if (!vimo::sql::Execute(db.get(), QStringLiteral("PRAGMA cache_size = 2"), {}, &error) ||
            !vimo::sql::Execute(db.get(), QStringLiteral("BEGIN"), {}, &error) ||
            !vimo::sql::Execute(db.get(), QStringLiteral("UPDATE Archives SET Name = ? || Number"),
                                {QString::fromLocal8Bit(argv[2])}, &error) ||
            !vimo::sql::Execute(db.get(), QStringLiteral("UPDATE Graphics SET Name = ?"),
                                {QString::fromLocal8Bit(argv[2])}, &error) ||
            !vimo::sql::Execute(db.get(),
                                QStringLiteral("INSERT INTO Graphics (ArchiveNumber, Name, "
                                               "FileStuff) VALUES (1, ?, randomblob(4000000))"),
                                {QString::fromLocal8Bit(argv[2])}, &error)) {
            std::fprintf(stderr, "cannot write: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        std::printf("spilled\n");
        std::fflush(stdout);
        std::string rest;
        std::getline(std::cin, rest);
        return 1; // never commits
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line))
        return 1;
    if (!vimo::sql::Execute(db.get(),
                            QStringLiteral("INSERT INTO Archives (Number, Name) VALUES "
                                           "((SELECT max(Number) + 1 FROM Archives), ?)"),
                            {QString::fromLocal8Bit(argv[2])}, &error)) {
        std::fprintf(stderr, "cannot commit: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("committed\n");
    std::fflush(stdout);
    return 0;
}
