#pragma once
// Small file helpers that the disk file commands, the blob transfer and the image commands
// share.

#include <QString>

namespace vimo {

class CommandHelpers;
class FilePane;

// The text after the last "/" or "\" of a path; the whole text when it has neither.
// "C:\PICS\cat.gif" and "a/b/cat.gif" give "cat.gif"; "C:\PICS\" gives "".
QString FileNamePart(const QString& path);

// The folder as the program keeps folders: ending with "/" ("/" stays "/").
QString WithTrailingSlash(QString folder);

// folder (ending with "/") + the name of the first selected entry of the file pane in list
// order; empty text when none is selected. The current entry does not count unless it is
// selected.
QString FirstSelectedPath(const FilePane& pane, const QString& folder);

enum class OverwriteAnswer {
    Keep, // the caller stops; the file at the path is untouched
    Free, // nothing is at the path any more (or never was): the caller may write there
};

// True when an entry other than a folder is at the path: a file, hidden ones included, or a
// link (even one whose target is missing; a link to a folder counts as a folder).
bool IsFileAt(const QString& path);

// The overwrite question. A folder at the path, or nothing, answers Free without a box.
// Any other entry (a file, hidden ones included, or a link) is asked about with a beep and
// an overwrite-style box; Yes deletes it and answers Free, anything else answers Keep.
// When the delete fails an error box says so and the answer is Keep, so Free always means
// the path is clear.
OverwriteAnswer ConfirmOverwrite(const QString& path, CommandHelpers& helpers);

// The same question, asked the same way, but nothing is deleted: Yes answers Free and the
// file stays where it is, for callers that replace it only once its successor is written
// whole. A folder at the path, or nothing, answers Free without a box.
OverwriteAnswer AskToReplace(const QString& path, CommandHelpers& helpers);

} // namespace vimo
