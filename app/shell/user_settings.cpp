/*
 * Loads and saves two view switches in one INI file, with the initial values of UserSettings as
 * the fallbacks on reading.
 */
#include "app/shell/user_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace vimo {

namespace {

const QString kThumbnails = QStringLiteral("View/Thumbnails");
const QString kFitLargePictures = QStringLiteral("View/FitLargePictures");

// QSettings can't be copied or moved, so this must return a temporary, built directly in the
// caller's variable.
QSettings Open() {
    return QSettings(UserSettingsPath(), QSettings::IniFormat);
}

// "true" or "false" as QSettings writes them (or 1 and 0); anything else keeps the default, so
// a damaged file never turns a setting on.
bool Flag(const QSettings& file, const QString& key, bool fallback) {
    // A missing key gives an empty text, which matches neither word and ends at the fallback.
    const QString text = file.value(key).toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

} // namespace

QString UserSettingsPath() {
    // The generic location has no application name in it, so the path doesn't depend on
    // setApplicationName.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vimo/vimoview.conf");
}

UserSettings ReadUserSettings() {
    const QSettings file = Open();
    UserSettings settings;
    settings.thumbnails = Flag(file, kThumbnails, settings.thumbnails);
    settings.fitLargePictures = Flag(file, kFitLargePictures, settings.fitLargePictures);
    return settings;
}

bool WriteUserSettings(const UserSettings& settings) {
    QSettings file = Open();
    file.setValue(kThumbnails, settings.thumbnails);
    file.setValue(kFitLargePictures, settings.fitLargePictures);
    // setValue may leave changes in memory; sync writes them now, so status can report a failed
    // write.
    file.sync();
    return file.status() == QSettings::NoError;
}

} // namespace vimo
