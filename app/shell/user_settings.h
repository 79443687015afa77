#pragma once
// The user's settings file: the settings that vimo20.opt has no room for, in the XDG config
// folder ($XDG_CONFIG_HOME/vimo/vimoview.conf, ~/.config/vimo/vimoview.conf by default).

#include "core/app_state.h"

#include <QString>

namespace vimo {

// The settings file's path.
QString UserSettingsPath();
// Reads the settings; a missing file or key leaves the default.
UserSettings ReadUserSettings();
// Writes them; false when the file could not be written.
bool WriteUserSettings(const UserSettings& settings);

} // namespace vimo
