#pragma once
// The single undo actions of the engine. Each is quiet: a failure leaves things as they are
// and the caller goes on. Every logged path goes through the host's drive map first; one that
// maps nowhere is left alone.

#include "uninstall/core/host.h"

#include <string>

namespace sweeper {

// Loads the library, calls its "DllUnregisterServer" and unloads it; false when it does not
// load or has no such entry.
bool UnregisterServer(const Host& host, const std::string& library);

// Deletes the file (a read-only one too; a link itself, never its target); true when it is
// gone.
bool DeleteLoggedFile(const Host& host, const std::string& path);

// Removes the directory when it is empty; false for a drive root ("C:\") or a directory that
// does not exist, true when the removal was attempted.
bool RemoveLoggedDirectory(const Host& host, const std::string& path);

// Deletes the key folder under the root's folder when it has no subkeys. Root names are the
// six HKEY_ names, compared without regard to case; any other root deletes nothing.
void DeleteLoggedRegistryKey(const Host& host, const std::string& rootName,
                             const std::string& subkey);

// Puts a profile entry back: an empty key deletes the whole section, an empty value deletes
// the key, else the value is written. A profile file other than WIN.INI that no longer exists
// is not created again.
void UndoProfileEntry(const Host& host, const std::string& section, const std::string& key,
                      const std::string& file, const std::string& value);

} // namespace sweeper
