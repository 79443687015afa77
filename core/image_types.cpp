#include "core/image_types.h"

#include <QStringList>

namespace vimo {

namespace {

struct TypeEntry {
    ImageType type;
    const char* code;
};

// The six told by their last three characters.
constexpr TypeEntry kOriginalTypes[] = {
    {ImageType::Bmp, "BMP"}, {ImageType::Gif, "GIF"}, {ImageType::Jpg, "JPG"},
    {ImageType::Pcx, "PCX"}, {ImageType::Tif, "TIF"}, {ImageType::Tga, "TGA"},
};

struct SuffixEntry {
    const char* suffix; // the whole suffix after the last dot, upper-cased
    const char* code;
    ImageType type;
};

// The types told by the whole suffix; the first entry of a type gives its code.
constexpr SuffixEntry kWholeSuffixes[] = {
    {"PNG", "PNG", ImageType::Png},    {"WEBP", "WEBP", ImageType::Webp},
    {"HEIF", "HEIF", ImageType::Heif}, {"HEIC", "HEIC", ImageType::Heif},
    {"AVIF", "AVIF", ImageType::Avif}, {"JPEG", "JPG", ImageType::Jpg},
    {"TIFF", "TIF", ImageType::Tif},
};

QString LastCharacters(const QString& name, qsizetype count) {
    if (name.size() < count)
        return {};
    return name.right(count).toUpper();
}

// The entry of the name's whole suffix (after the last dot of its last part), or null.
const SuffixEntry* WholeSuffixOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return nullptr;
    const QString suffix = name.mid(dot + 1);
    if (suffix.contains(QLatin1Char('/')) || suffix.contains(QLatin1Char('\\')))
        return nullptr;
    for (const SuffixEntry& entry : kWholeSuffixes) {
        if (suffix.compare(QLatin1String(entry.suffix), Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

} // namespace

QString FileTypeCode(const QString& name) {
    if (const SuffixEntry* entry = WholeSuffixOf(name))
        return QLatin1String(entry->code);
    const QString code = LastCharacters(name, 3);
    // "x.apng" ends in "PNG" but is no PNG: only the whole suffix tells the newer types.
    for (const SuffixEntry& entry : kWholeSuffixes) {
        if (code == QLatin1String(entry.code) && !IsOriginalType(entry.type))
            return {};
    }
    return code;
}

QString TypeSuffix(const QString& name) {
    if (WholeSuffixOf(name))
        return QLatin1Char('.') + name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toUpper();
    return LastCharacters(name, 4);
}

ImageType TypeOfCode(const QString& typeCode) {
    for (const TypeEntry& entry : kOriginalTypes) {
        if (typeCode == QLatin1String(entry.code))
            return entry.type;
    }
    for (const SuffixEntry& entry : kWholeSuffixes) {
        if (typeCode == QLatin1String(entry.code))
            return entry.type;
    }
    return ImageType::None;
}

ImageType TypeOfName(const QString& name) {
    return TypeOfCode(FileTypeCode(name));
}

QString CodeOfType(ImageType type) {
    for (const TypeEntry& entry : kOriginalTypes) {
        if (entry.type == type)
            return QLatin1String(entry.code);
    }
    for (const SuffixEntry& entry : kWholeSuffixes) {
        if (entry.type == type)
            return QLatin1String(entry.code);
    }
    return {};
}

QString TypeDisplayName(ImageType type) {
    return type == ImageType::Webp ? QStringLiteral("WebP") : CodeOfType(type);
}

bool IsOriginalType(ImageType type) {
    for (const TypeEntry& entry : kOriginalTypes) {
        if (entry.type == type)
            return true;
    }
    return false;
}

QString GraphicFilePattern() {
    // The six as they always stood, then the whole suffixes.
    QStringList patterns{QStringLiteral("*.gif"), QStringLiteral("*.bmp"), QStringLiteral("*.tga"),
                         QStringLiteral("*.jpg"), QStringLiteral("*.tif"), QStringLiteral("*.pcx")};
    for (const SuffixEntry& entry : kWholeSuffixes)
        patterns << QStringLiteral("*.") + QString::fromLatin1(entry.suffix).toLower();
    return patterns.join(QLatin1Char(';'));
}

} // namespace vimo
