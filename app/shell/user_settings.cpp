#include "app/shell/user_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace vimo {

namespace {

const QString kThumbnails = QStringLiteral("View/Thumbnails");
const QString kFitLargePictures = QStringLiteral("View/FitLargePictures");

QSettings Open() {
    return QSettings(UserSettingsPath(), QSettings::IniFormat);
}

} // namespace

QString UserSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vimo/vimoview.conf");
}

UserSettings ReadUserSettings() {
    const QSettings file = Open();
    UserSettings settings;
    settings.thumbnails = file.value(kThumbnails, settings.thumbnails).toBool();
    settings.fitLargePictures = file.value(kFitLargePictures, settings.fitLargePictures).toBool();
    return settings;
}

bool WriteUserSettings(const UserSettings& settings) {
    QSettings file = Open();
    file.setValue(kThumbnails, settings.thumbnails);
    file.setValue(kFitLargePictures, settings.fitLargePictures);
    file.sync();
    return file.status() == QSettings::NoError;
}

} // namespace vimo
