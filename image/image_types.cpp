/*
 * Translates between file names, upper-case type codes and ImageType values by searching one
 * table, which serves the lookups in both directions.
 */
#include "image/image_types.h"

namespace vimo {

namespace {

struct TypeEntry {
    ImageType type;
    const char* code;
};

constexpr TypeEntry kTypes[] = {
    {ImageType::Bmp, "BMP"}, {ImageType::Gif, "GIF"}, {ImageType::Jpg, "JPG"},
    {ImageType::Pcx, "PCX"}, {ImageType::Tif, "TIF"}, {ImageType::Tga, "TGA"},
};

QString LastCharacters(const QString& name, qsizetype count) {
    // A name of exactly count characters is used whole, so a file called just "gif" has the type
    // Gif.
    if (name.size() < count)
        return {};
    return name.right(count).toUpper();
}

} // namespace

QString FileTypeCode(const QString& name) {
    return LastCharacters(name, 3);
}

QString TypeSuffix(const QString& name) {
    return LastCharacters(name, 4);
}

ImageType TypeOfCode(const QString& typeCode) {
    for (const TypeEntry& entry : kTypes) {
        // The comparison is case-sensitive: "bmp" passed in directly gives None, while
        // FileTypeCode has already upper-cased its result.
        if (typeCode == QLatin1String(entry.code))
            return entry.type;
    }
    return ImageType::None;
}

ImageType TypeOfName(const QString& name) {
    return TypeOfCode(FileTypeCode(name));
}

QString CodeOfType(ImageType type) {
    for (const TypeEntry& entry : kTypes) {
        if (entry.type == type)
            return QLatin1String(entry.code);
    }
    return {};
}

} // namespace vimo
