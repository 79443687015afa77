// The client library's functions that the program calls, each forwarding to libpq.so.5, which
// is opened on the first call (on whichever thread makes it). When it cannot be opened, a
// connection is never made (PQconnectdbParams answers null and ClientLibraryFailure says
// why); the other functions then only ever see null objects and answer as libpq does for them.

#include "archive/pq_library.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <string>

namespace vimo::pg {

namespace {

// The name has no slash, so dlopen looks for it along the loader's search path. It also stands in
// as the reason when dlerror gives none.
constexpr char kLibraryName[] = "libpq.so.5";

// Either the handle is set and the failure text empty, or the handle is null and the text says
// why.
struct Library {
    void* handle = nullptr;
    std::string failure;
};

// The static local is initialized once even when several threads call at the same time. A failed
// opening is remembered too, so it is not tried again while the program runs. Nothing closes the
// handle, which keeps the looked-up entries valid.
const Library& Loaded() {
    static const Library library = [] {
        Library opened;
        // RTLD_NOW resolves the library's functions here, so an unresolvable one fails the opening
        // instead of a later call. RTLD_LOCAL keeps its names out of the global scope, where the
        // wrappers below bear the same ones.
        opened.handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!opened.handle) {
            // Reading dlerror clears it, so its text is fetched once and tested for null before it
            // is appended.
            const char* error = dlerror();
            opened.failure = std::string("the PostgreSQL client library cannot be loaded: ") +
                             (error ? error : kLibraryName);
        }
        return opened;
    }();
    return library;
}

// The null handle must not reach dlsym: glibc takes it as the default search scope, which could
// find the wrapper of the same name and make it call itself. Null also comes back for a function
// the opened library lacks.
void* Symbol(const char* name) {
    const Library& library = Loaded();
    return library.handle ? dlsym(library.handle, name) : nullptr;
}

} // namespace

// The text belongs to the static library object, so the pointer stays valid after the call.
const char* ClientLibraryFailure() {
    const Library& library = Loaded();
    return library.handle ? nullptr : library.failure.c_str();
}

} // namespace vimo::pg

// The entry of the named function in the opened library, looked up once; null without it.
#define VIMO_PQ_ENTRY(name)                                                                        \
    static const auto entry = reinterpret_cast<decltype(&::name)>(vimo::pg::Symbol(#name))

extern "C" {

PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values,
                          int expand_dbname) {
    // The macro declares a static local, so each wrapper keeps its own entry and looks it up on
    // its first call. The cast takes the type from libpq-fe.h, so the entry has the declared
    // signature.
    VIMO_PQ_ENTRY(PQconnectdbParams);
    return entry ? entry(keywords, values, expand_dbname) : nullptr;
}

void PQfinish(PGconn* conn) {
    VIMO_PQ_ENTRY(PQfinish);
    if (entry)
        entry(conn);
}

int PQresetStart(PGconn* conn) {
    VIMO_PQ_ENTRY(PQresetStart);
    // Zero is libpq's answer for a reset that could not be started, so the caller does not go on
    // to poll.
    return entry ? entry(conn) : 0;
}

PostgresPollingStatusType PQresetPoll(PGconn* conn) {
    VIMO_PQ_ENTRY(PQresetPoll);
    // The failed state ends a polling loop; a reading or writing state would leave it waiting on a
    // socket that does not exist.
    return entry ? entry(conn) : PGRES_POLLING_FAILED;
}

ConnStatusType PQstatus(const PGconn* conn) {
    VIMO_PQ_ENTRY(PQstatus);
    return entry ? entry(conn) : CONNECTION_BAD;
}

PGTransactionStatusType PQtransactionStatus(const PGconn* conn) {
    VIMO_PQ_ENTRY(PQtransactionStatus);
    return entry ? entry(conn) : PQTRANS_UNKNOWN;
}

char* PQerrorMessage(const PGconn* conn) {
    VIMO_PQ_ENTRY(PQerrorMessage);
    // An array rather than a literal, because the declared result is a pointer to writable
    // characters. The closing newline is how libpq ends its own messages.
    static char unloaded[] = "the PostgreSQL client library is not loaded\n";
    return entry ? entry(conn) : unloaded;
}

int PQbackendPID(const PGconn* conn) {
    VIMO_PQ_ENTRY(PQbackendPID);
    return entry ? entry(conn) : 0;
}

PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
    VIMO_PQ_ENTRY(PQsetNoticeProcessor);
    return entry ? entry(conn, proc, arg) : nullptr;
}

PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths,
                       const int* paramFormats, int resultFormat) {
    VIMO_PQ_ENTRY(PQexecParams);
    return entry ? entry(conn, command, nParams, paramTypes, paramValues, paramLengths,
                         paramFormats, resultFormat)
                 : nullptr;
}

int PQconsumeInput(PGconn* conn) {
    VIMO_PQ_ENTRY(PQconsumeInput);
    return entry ? entry(conn) : 0;
}

PGnotify* PQnotifies(PGconn* conn) {
    VIMO_PQ_ENTRY(PQnotifies);
    return entry ? entry(conn) : nullptr;
}

ExecStatusType PQresultStatus(const PGresult* res) {
    VIMO_PQ_ENTRY(PQresultStatus);
    return entry ? entry(res) : PGRES_FATAL_ERROR;
}

int PQntuples(const PGresult* res) {
    VIMO_PQ_ENTRY(PQntuples);
    return entry ? entry(res) : 0;
}

int PQnfields(const PGresult* res) {
    VIMO_PQ_ENTRY(PQnfields);
    return entry ? entry(res) : 0;
}

char* PQfname(const PGresult* res, int field_num) {
    VIMO_PQ_ENTRY(PQfname);
    return entry ? entry(res, field_num) : nullptr;
}

Oid PQftable(const PGresult* res, int field_num) {
    VIMO_PQ_ENTRY(PQftable);
    return entry ? entry(res, field_num) : InvalidOid;
}

Oid PQftype(const PGresult* res, int field_num) {
    VIMO_PQ_ENTRY(PQftype);
    return entry ? entry(res, field_num) : InvalidOid;
}

char* PQcmdTuples(PGresult* res) {
    VIMO_PQ_ENTRY(PQcmdTuples);
    // Callers get a readable empty string instead of null, as libpq gives for a command that has
    // no row count.
    static char none[] = "";
    return entry ? entry(res) : none;
}

char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
    VIMO_PQ_ENTRY(PQgetvalue);
    return entry ? entry(res, tup_num, field_num) : nullptr;
}

int PQgetlength(const PGresult* res, int tup_num, int field_num) {
    VIMO_PQ_ENTRY(PQgetlength);
    return entry ? entry(res, tup_num, field_num) : 0;
}

int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
    VIMO_PQ_ENTRY(PQgetisnull);
    // One means Null, so a caller that asks first does not go on to the null pointer PQgetvalue
    // answers without an entry.
    return entry ? entry(res, tup_num, field_num) : 1;
}

void PQclear(PGresult* res) {
    VIMO_PQ_ENTRY(PQclear);
    if (entry)
        entry(res);
}

void PQfreemem(void* ptr) {
    VIMO_PQ_ENTRY(PQfreemem);
    if (entry)
        entry(ptr);
}

} // extern "C"
