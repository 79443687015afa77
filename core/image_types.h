#pragma once
// Graphic file types, told by the end of a file's name, in one place for every part of the
// program (the file pane's patterns, opening, adding, saving, the command-line tool).
//
// The six original types keep their rule: the type code is the last three characters
// upper-cased, the type suffix the last four. The types beyond them are told by the whole
// suffix after the last dot, in any case: ".png", ".webp", ".heic", ".heif", ".avif"; and
// ".jpeg" is JPG, ".tiff" is TIF.

#include <QString>

namespace vimo {

enum class ImageType { None, Bmp, Gif, Jpg, Pcx, Tif, Tga, Png, Webp, Heif, Avif };

// The type code of a name: "BMP", "GIF", "JPG", "PCX", "TIF", "TGA" by the last three
// characters; "PNG", "WEBP", "HEIC", "HEIF", "AVIF" by the whole suffix (".jpeg" gives "JPG",
// ".tiff" "TIF"). Any other name gives its last three characters upper-cased (no type), and
// empty when it is shorter or when those name a type that its whole suffix does not.
QString FileTypeCode(const QString& name);
// The type suffix of a name: "." and the whole suffix upper-cased for the types told by it
// (".PNG", ".JPEG", ".TIFF"), else the last four characters upper-cased; empty for a shorter
// name.
QString TypeSuffix(const QString& name);
// The type of a type code ("BMP" ... "AVIF"; "HEIC" and "HEIF" are both Heif); None for any
// other.
ImageType TypeOfCode(const QString& typeCode);
// The type of a file name, by its type code.
ImageType TypeOfName(const QString& name);
// The type code of a type ("BMP" ...; "HEIF" for Heif); empty for None.
QString CodeOfType(ImageType type);
// The name of a type in messages: the code, but "WebP" for Webp.
QString TypeDisplayName(ImageType type);
// True for the six original types.
bool IsOriginalType(ImageType type);
// The file pane's patterns: every name the rule above gives a type.
QString GraphicFilePattern();

} // namespace vimo
