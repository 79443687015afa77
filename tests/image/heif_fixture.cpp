/*
 * Damages a HEIF file without moving a byte: it takes the primary item's id from the pitm box,
 * walks the iloc box until it meets that id, and overwrites the length of the item's first extent.
 * Both walks go through a cursor that advances as it reads, so fields of no interest must still be
 * read, in file order, to step over them.
 */
#include "tests/image/heif_fixture.h"

#include <cstdint>

namespace vimo::testing {

namespace {

// A big-endian reader over the file that remembers whether it ran past the end.
struct Reader {
    const QByteArray& bytes;
    qsizetype at;
    bool ok = true;

    uint64_t Read(int size) {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            if (at >= bytes.size()) {
                ok = false;
                return 0;
            }
            value = value << 8 | static_cast<uint8_t>(bytes[at++]);
        }
        return value;
    }
};

} // namespace

QByteArray WithPrimaryCut(QByteArray heif) {
    // pitm: version, flags, then the primary item's id (16 bits, 32 from version 1).
    const qsizetype pitm = heif.indexOf("pitm");
    const qsizetype iloc = heif.indexOf("iloc");
    if (pitm < 4 || iloc < 4)
        return {};
    Reader primary{heif, pitm + 4};
    const int pitmVersion = static_cast<int>(primary.Read(1));
    primary.Read(3);
    const uint64_t primaryId = primary.Read(pitmVersion == 0 ? 2 : 4);

    Reader in{heif, iloc + 4};
    const int version = static_cast<int>(in.Read(1));
    in.Read(3);
    const uint64_t sizes = in.Read(2);
    // The widths are in bytes: sizes of 0x4400 gives 4-byte offsets and lengths and no base
    // offset. A width of 0 makes Read take nothing and return 0.
    const int offsetSize = static_cast<int>(sizes >> 12 & 15);
    const int lengthSize = static_cast<int>(sizes >> 8 & 15);
    const int baseOffsetSize = static_cast<int>(sizes >> 4 & 15);
    const int indexSize = version == 0 ? 0 : static_cast<int>(sizes & 15);
    const uint64_t items = in.Read(version < 2 ? 2 : 4);
    for (uint64_t item = 0; item < items && in.ok && version <= 2; ++item) {
        const uint64_t id = in.Read(version < 2 ? 2 : 4);
        if (version > 0)
            in.Read(2); // construction method
        in.Read(2);     // data reference index
        in.Read(baseOffsetSize);
        const uint64_t extents = in.Read(2);
        for (uint64_t extent = 0; extent < extents && in.ok; ++extent) {
            in.Read(indexSize);
            in.Read(offsetSize);
            const qsizetype lengthAt = in.at;
            const uint64_t length = in.Read(lengthSize);
            // An extent of 8 bytes or fewer is passed over, since writing 8 would not shorten it.
            if (id == primaryId && extent == 0 && in.ok && lengthSize > 0 && length > 8) {
                // The number goes in big-endian: a 4-byte field becomes 00 00 00 08.
                for (int i = 0; i < lengthSize; ++i)
                    heif[lengthAt + i] = static_cast<char>(i == lengthSize - 1 ? 8 : 0);
                return heif;
            }
        }
    }
    return {};
}

} // namespace vimo::testing
