#pragma once
// The two stores a command test runs on, as a test parameter: a new database file, or a new
// database on the PostgreSQL server the test program starts (skipped with the reason when
// there is none, failed instead under CI=true).

#include "archive/database.h"
#include "tests/support/pg_server.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>

namespace vimo::testing {

enum class Store { File, Server };

inline std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
    return info.param == Store::File ? "File" : "Server";
}

// A fresh, empty database (no tables) on the program's server and its URI; empty, with the
// reason in *skip (in *error under CI=true or when the server refused), when there is none.
inline QString NewServerDatabase(QString* skip, QString* error) {
    PgServer* server = PgServer::Shared(skip);
    if (!server) {
        if (PgServer::Required()) {
            *error = *skip;
            skip->clear();
        }
        return {};
    }
    return server->NewDatabase(error);
}

// A new, empty archive database of the kind: `file` for a file, a fresh server database
// otherwise. Empty, with the reason in *skip (or a failure in *error), when there is none.
inline QString NewStore(Store store, const QString& file, QString* skip, QString* error) {
    if (store == Store::File)
        return CreateEmptyDatabase(file, error) ? file : QString();
    const QString uri = NewServerDatabase(skip, error);
    return !uri.isEmpty() && CreateEmptyDatabase(uri, error) ? uri : QString();
}

// For a fixture's SetUp: `variable = call` (one of the two above, with &skip_ and &error_
// as its last arguments), or a skip or failure of the test.
#define VIMO_NEW_DATABASE(variable, call)                                                          \
    do {                                                                                           \
        QString skip_;                                                                             \
        QString error_;                                                                            \
        variable = call;                                                                           \
        if (variable.isEmpty() && !skip_.isEmpty())                                                \
            GTEST_SKIP() << skip_.toStdString();                                                   \
        ASSERT_FALSE(variable.isEmpty()) << error_.toStdString();                                  \
    } while (false)

} // namespace vimo::testing
