// EXIF data through exiv2 0.27.

#include "image/lib/exif.h"

#include <exiv2/exiv2.hpp>

#include <cctype>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

namespace imglib::exif {

namespace {

// exiv2's global settings, once: no messages on standard error, HEIF and AVIF read, and its
// XMP parser set up before any reader could do it from two threads at once.
void SetUpExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize();
    });
}

// The file's metadata, read through a FileIo of that name (ImageFactory::open of a name would
// fetch one that looks like an address); null when it is no picture exiv2 knows or is damaged.
std::unique_ptr<Exiv2::Image> OpenMetadata(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0')
        return nullptr;
    SetUpExiv2();
    try {
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(fileName));
        std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(io).release());
        if (image == nullptr)
            return nullptr;
        image->readMetadata();
        return image;
    } catch (const std::exception&) {
        return nullptr;
    }
}

const Exiv2::Exifdatum* Find(const Exiv2::ExifData& data, const char* key) {
    const auto found = data.findKey(Exiv2::ExifKey(key));
    return found == data.end() || found->count() == 0 ? nullptr : &*found;
}

std::string Trimmed(const std::string& text) {
    const auto blank = [](char c) {
        return c == '\0' || std::isspace(static_cast<unsigned char>(c)) != 0;
    };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// "2024:05:01 10:22:33" as "2024-05-01 10:22:33"; empty for any other form and for the blank
// or zero dates cameras write when their clock is not set.
std::string DateOf(const Exiv2::Exifdatum* datum) {
    if (datum == nullptr)
        return {};
    const std::string text = Trimmed(datum->toString());
    constexpr const char* kForm = "dddd:dd:dd dd:dd:dd";
    if (text.size() != std::char_traits<char>::length(kForm))
        return {};
    std::string date = text;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kForm[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) == 0
                            : text[i] != kForm[i])
            return {};
    }
    if (text.compare(0, 4, "0000") == 0)
        return {};
    date[4] = '-';
    date[7] = '-';
    return date;
}

double PositiveNumber(const Exiv2::Exifdatum* datum) {
    if (datum == nullptr)
        return 0;
    const Exiv2::Rational r = datum->toRational(0);
    return r.first > 0 && r.second > 0 ? static_cast<double>(r.first) / r.second : 0;
}

CameraDetails DetailsOf(const Exiv2::ExifData& data) {
    CameraDetails details;
    details.taken = DateOf(Find(data, "Exif.Photo.DateTimeOriginal"));
    if (details.taken.empty())
        details.taken = DateOf(Find(data, "Exif.Image.DateTime"));
    if (const auto* make = Find(data, "Exif.Image.Make"))
        details.make = Trimmed(make->toString());
    if (const auto* model = Find(data, "Exif.Image.Model"))
        details.model = Trimmed(model->toString());
    if (const auto* exposure = Find(data, "Exif.Photo.ExposureTime")) {
        const Exiv2::Rational r = exposure->toRational(0);
        if (r.first > 0 && r.second > 0) {
            details.exposureNumerator = static_cast<uint32_t>(r.first);
            details.exposureDenominator = static_cast<uint32_t>(r.second);
        }
    }
    details.fNumber = PositiveNumber(Find(data, "Exif.Photo.FNumber"));
    if (const auto* iso = Find(data, "Exif.Photo.ISOSpeedRatings")) {
        const long value = iso->toLong(0);
        details.iso = value > 0 ? value : 0;
    }
    details.focalLength = PositiveNumber(Find(data, "Exif.Photo.FocalLength"));
    return details;
}

} // namespace

int32_t OrientationOfBlock(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0 || size > std::numeric_limits<uint32_t>::max())
        return 1;
    SetUpExiv2();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, data, static_cast<uint32_t>(size));
        const auto* orientation = Find(exif, "Exif.Image.Orientation");
        const long value = orientation != nullptr ? orientation->toLong(0) : 1;
        return value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 1;
    } catch (const std::exception&) {
        return 1;
    }
}

CameraDetails ReadCameraDetails(const char* fileName) {
    const std::unique_ptr<Exiv2::Image> image = OpenMetadata(fileName);
    if (image == nullptr)
        return {};
    try {
        return DetailsOf(image->exifData());
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<uint8_t> UprightJpegBlock(const char* fileName) {
    const std::unique_ptr<Exiv2::Image> image = OpenMetadata(fileName);
    if (image == nullptr)
        return {};
    try {
        Exiv2::ExifData exif = image->exifData();
        if (exif.empty())
            return {};
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != exif.end())
            exif["Exif.Image.Orientation"] = uint16_t{1};
        // The embedded thumbnail shows the picture as it was before its turn and any change.
        Exiv2::ExifThumb(exif).erase();
        const Exiv2::ByteOrder order =
            image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
        Exiv2::Blob tiff;
        Exiv2::ExifParser::encode(tiff, order, exif);
        static constexpr uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
        // An APP1 segment's length field counts itself: 65,533 bytes of payload at most.
        if (tiff.empty() || tiff.size() + sizeof kHeader > 65533)
            return {};
        std::vector<uint8_t> block(kHeader, kHeader + sizeof kHeader);
        block.insert(block.end(), tiff.begin(), tiff.end());
        return block;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace imglib::exif
