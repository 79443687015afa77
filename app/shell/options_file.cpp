/*
 * Moves the option items between OptionFlags and a fixed 23-byte block, with the offsets spelled
 * out in both functions, so a change of layout must be made in both.
 */
#include "app/shell/options_file.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace vimo {

OptionsReadResult ReadOptionsFile(const QString& path, OptionFlags& flags) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return OptionsReadResult::Missing;

    std::array<char, kOptionsFileSize> bytes{};
    // A read error gives -1 and is then treated as 0 bytes: every item becomes 0 and the result is
    // still Ok. Missing therefore means that the file could not be opened.
    qint64 got = file.read(bytes.data(), bytes.size());
    if (got < 0)
        got = 0;
    // A short file: what is missing reads as 0.
    std::fill(bytes.begin() + got, bytes.end(), 0);

    flags.deleteVerify = static_cast<uint8_t>(bytes[0]);
    flags.aboutAnimation = static_cast<uint8_t>(bytes[1]);
    std::copy(bytes.begin() + 2, bytes.begin() + 22, flags.carriedBlock.begin());
    flags.autoPreview = static_cast<uint8_t>(bytes[22]);
    return OptionsReadResult::Ok;
}

bool WriteOptionsFile(const QString& path, const OptionFlags& flags) {
    std::array<char, kOptionsFileSize> bytes{};
    bytes[0] = static_cast<char>(flags.deleteVerify);
    bytes[1] = static_cast<char>(flags.aboutAnimation);
    std::copy(flags.carriedBlock.begin(), flags.carriedBlock.end(), bytes.begin() + 2);
    bytes[22] = static_cast<char>(flags.autoPreview);

    // ReadWrite keeps what lies past the written bytes; it creates a missing file.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    if (!file.seek(0))
        return false;
    if (file.write(bytes.data(), bytes.size()) != static_cast<qint64>(bytes.size()))
        return false;
    // write may only have filled QFile's buffer, so a full disk can first show up here.
    return file.flush();
}

} // namespace vimo
