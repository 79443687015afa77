#include "browser/file_helpers.h"

#include "browser/file_pane.h"
#include "core/command_helpers.h"

#include <QFile>

#include <sys/stat.h>

namespace vimo {

namespace {

enum class PathKind { Nothing, Folder, Other };

// Looks at the entry itself, not through a link: a link is found even when its target is
// missing, since writing through it would create a file somewhere else. A link to a folder
// counts as a folder.
PathKind KindOf(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    if (path.isEmpty() || ::lstat(name.constData(), &entry) != 0)
        return PathKind::Nothing;
    if (S_ISDIR(entry.st_mode))
        return PathKind::Folder;
    struct stat target {};
    if (S_ISLNK(entry.st_mode) && ::stat(name.constData(), &target) == 0 && S_ISDIR(target.st_mode))
        return PathKind::Folder;
    return PathKind::Other;
}

} // namespace

QString FileNamePart(const QString& path) {
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString WithTrailingSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString FirstSelectedPath(const FilePane& pane, const QString& folder) {
    for (const FileEntry& entry : pane.entries())
        if (entry.selected)
            return folder + entry.name;
    return QString();
}

bool IsFileAt(const QString& path) {
    return KindOf(path) == PathKind::Other;
}

OverwriteAnswer AskToReplace(const QString& path, CommandHelpers& helpers) {
    if (!IsFileAt(path))
        return OverwriteAnswer::Free;

    helpers.ui().beep();
    const int answer = helpers.Box(BoxStyle::Overwrite,
                                   QLatin1Char('\'') + path +
                                       QStringLiteral("' exists.  Do you want to overwrite it?"));
    helpers.PendingEvents();
    return answer == AnswerYes ? OverwriteAnswer::Free : OverwriteAnswer::Keep;
}

OverwriteAnswer ConfirmOverwrite(const QString& path, CommandHelpers& helpers) {
    if (!IsFileAt(path))
        return OverwriteAnswer::Free;
    if (AskToReplace(path, helpers) == OverwriteAnswer::Keep)
        return OverwriteAnswer::Keep;

    // QFile::remove unlinks a link itself, never its target.
    if (!QFile::remove(path) && IsFileAt(path)) {
        helpers.ShowError(QStringLiteral("Couldn't delete '") + path + QLatin1Char('\''));
        return OverwriteAnswer::Keep;
    }
    return OverwriteAnswer::Free;
}

} // namespace vimo
