#pragma once
// Archive passwords. The database never holds a password: it holds an Argon2id string made
// by libsodium (interactive limits), which carries its own salt and parameters.

#include <QString>
#include <optional>

namespace vimo {

// The Argon2id string for a password; nullopt when hashing failed (libsodium could not start
// or the memory could not be had). The UTF-8 copy made for hashing is wiped.
std::optional<QString> HashPassword(const QString& password);

// True when `typed` is the password of the stored value. An Argon2 string is checked with
// libsodium's verifier; any other stored text (a database made elsewhere that kept a
// password in the clear) must equal the typed text exactly, case included.
bool PasswordMatches(const QString& stored, const QString& typed);

// True when the stored value is an Argon2 string libsodium can verify.
bool IsPasswordHash(const QString& stored);

// Overwrites the characters of a text that holds a password, then empties it. A text that
// shares its buffer with another is only emptied (the other holder keeps its copy).
void WipeText(QString& text);

} // namespace vimo
