#pragma once
// The options file vimo20.opt: 23 bytes, no header.
//   0  deleteVerify   1  aboutAnimation   2..21  carried block   22  autoPreview

#include "core/app_state.h"

#include <QString>

namespace vimo {

inline const QString kOptionsFileName = QStringLiteral("vimo20.opt");
constexpr int kOptionsFileSize = 23;

enum class OptionsReadResult { Ok, Missing };

// Reads the four items from the start of the file. Never creates the file. Items beyond the
// end of a short file read as 0.
OptionsReadResult ReadOptionsFile(const QString& path, OptionFlags& flags);

// Writes the four items in place from offset 0 without shortening the file (bytes past
// offset 22 stay); creates the file when it is missing. False on any failure.
bool WriteOptionsFile(const QString& path, const OptionFlags& flags);

} // namespace vimo
