#pragma once
// Graphic file types, told by the end of a file's name: the type code is the last three
// characters upper-cased, the type suffix the last four. Nothing else of the name counts.

#include <QString>

namespace vimo {

enum class ImageType { None, Bmp, Gif, Jpg, Pcx, Tif, Tga };

// The last three characters of the name, upper-cased; empty for a shorter name.
QString FileTypeCode(const QString& name);
// The last four characters of the name, upper-cased; empty for a shorter name.
QString TypeSuffix(const QString& name);
// The type of a type code ("BMP", "GIF", "JPG", "PCX", "TIF", "TGA"); None for any other.
ImageType TypeOfCode(const QString& typeCode);
// The type of a file name, by its type code.
ImageType TypeOfName(const QString& name);
// The type code of a type ("BMP" ...); empty for None.
QString CodeOfType(ImageType type);

} // namespace vimo
