#pragma once
// The adapter over exiv2 for a picture's EXIF data: the turn a camera records (the orientation
// tag), the camera's details shown by Show Info, and the block a saved JPEG carries on.
//
// exiv2 reads a file only through a FileIo made for its name, or bytes in memory: never through
// ImageFactory::open of a name, which would fetch a name that looks like an address. It throws on
// damaged data; every exception ends in "no data" here (a damaged block never fails the picture
// itself). It never prints.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imglib::exif {

// The orientation tag of a block of EXIF data that starts with its TIFF header (a JPEG's APP1
// payload after "Exif\0\0"): 1 to 8; 1 when the block has no valid one or cannot be read.
int32_t OrientationOfBlock(const uint8_t* data, size_t size);

// The details of the camera that took a picture, as the file records them. Empty strings and
// zeros stand for what it does not record.
struct CameraDetails {
    std::string taken; // "2024-05-01 10:22:33": DateTimeOriginal, else DateTime
    std::string make;  // surrounding blanks removed
    std::string model;
    uint32_t exposureNumerator = 0; // exposure time in seconds, as a fraction; 0/0 when none
    uint32_t exposureDenominator = 0;
    double fNumber = 0;     // 0 when none
    int64_t iso = 0;        // 0 when none
    double focalLength = 0; // millimetres; 0 when none

    bool empty() const {
        return taken.empty() && make.empty() && model.empty() && exposureDenominator == 0 &&
               fNumber <= 0 && iso <= 0 && focalLength <= 0;
    }
};

// The details recorded in the file (any type exiv2 reads: JPEG, TIFF, PNG, WebP, HEIF, AVIF);
// empty when it has none, is no picture or cannot be read.
CameraDetails ReadCameraDetails(const char* fileName);

// The file's EXIF data as a JPEG's APP1 payload ("Exif\0\0" and the TIFF structure) with its
// orientation set to 1, for a JPEG written from the picture after its turn; empty when the file
// has no EXIF data, it cannot be read, or it does not fit in one APP1 segment.
std::vector<uint8_t> UprightJpegBlock(const char* fileName);

} // namespace imglib::exif
