#pragma once
// The user's own working folder, for a start from the desktop menu (or with --user-folder):
// $XDG_DATA_HOME/vimo, made on first start with what the program needs there.

#include <QByteArray>
#include <QString>

namespace vimo {

// The folder's name under the data home.
inline const QString kUserFolderName = QStringLiteral("vimo");

// xdgDataHome + "/vimo", or home + "/.local/share/vimo" when xdgDataHome is empty or relative
// (a relative data home is ignored, as the XDG base directory rules say). Empty when neither
// is an absolute path.
QString UserFolderPath(const QString& xdgDataHome, const QString& home);

// The same from this process's environment (XDG_DATA_HOME, HOME); a HOME that is unset or
// relative gives way to the home folder of the user's account.
QString UserFolderPath();

// The options file of a first start: Delete Verification and About Box Animation on, the
// carried block zero, Automatic Preview on (23 bytes).
QByteArray DefaultOptionsBytes();

// Makes what is missing of a working folder: the folder itself (each missing folder on the
// way made readable by the user alone), an empty database vimo20.mdb, the default
// vimo20.opt, and the About box's frames animate/vimo000.bmp .. vimo059.bmp, drawn here.
// Anything already at one of those names (a link too) is left as it is. Each file is written
// under a temporary name and then given its name, so an interrupted start never leaves a part
// of a file under it. False, with a message naming the place and the reason, when the folder
// or a missing piece cannot be made.
bool PrepareWorkingFolder(const QString& folder, QString* error);

// Prepares the user's folder and makes it the current directory, where the program finds its
// files. False with the message when there is no such folder to be had.
bool EnterUserFolder(QString* error);

} // namespace vimo
