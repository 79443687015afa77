#pragma once
// Program-wide values of the archive manager, one instance for the whole program.

#include <QRandomGenerator>
#include <QString>
#include <array>
#include <cstdint>

namespace vimo {

inline const QString kProgramName = QStringLiteral("Vimo 2.0");

// The three option flags and the 20-byte block carried through the options file.
struct OptionFlags {
    uint8_t deleteVerify = 0;   // on when 1
    uint8_t aboutAnimation = 0; // on when 1
    std::array<uint8_t, 20> carriedBlock{};
    uint8_t autoPreview = 0; // on when not 0
};

// The settings beyond the options file, kept in the user's settings file (never in
// vimo20.opt, whose 23 bytes keep their format).
struct UserSettings {
    bool thumbnails = false;       // the open archive's members show as a grid of previews
    bool fitLargePictures = false; // pictures larger than the image window open fitted
};

struct AppState {
    // Command guard, shared result word and help context.
    uint8_t inCommand = 0;
    int16_t lastResult = 0;
    int16_t helpContext = -1;

    // Start-up values.
    int32_t screenWidthPx = 0;
    int32_t screenHeightPx = 0;
    int32_t screenBitsPerPixel = 0;
    int32_t borderWidthPx = 0;
    int32_t frameHeightPx = 0;
    int32_t captionHeightPx = 0;
    QString startFolder;

    OptionFlags options;
    UserSettings settings;

    // Disk panes: the current folder always ends with "/".
    QString currentFolder;
    QString lastDrive;
    QString filePattern;

    // Current archive: an empty name means no archive is chosen.
    QString currentArchiveName;
    int32_t currentArchiveNumber = 0;
    int32_t memberCount = 0;

    int animationFrame = 0;
    bool previewLoaded = false;

    // The program's one random generator, seeded from the clock at start-up.
    QRandomGenerator random;
};

} // namespace vimo
