#pragma once
// The PostgreSQL client library: linked into the window program, loaded by the command-line
// program on its first connection (pq_loader.cpp), so that a command on a database file starts
// without it and what it brings (TLS, Kerberos, LDAP).

namespace vimo::pg {

// Why the client library could not be loaded: null when it is there (always, where it is
// linked). A connection that could not even be made says this rather than "out of memory".
const char* ClientLibraryFailure();

} // namespace vimo::pg
