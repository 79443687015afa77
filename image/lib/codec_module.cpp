// The codec module, vimo-codecs.so: the formats that need outside libraries, handed to the
// program that loads it through one table. Built with every other symbol hidden, so its own
// copies of the library's helpers never meet the program's.

#include "image/lib/codec_table.h"

extern "C" __attribute__((visibility("default"))) const imglib::CodecTable* vimo_codec_table() {
    static const imglib::CodecTable table = {imglib::kCodecTableVersion, sizeof(imglib::CodecTable),
#define VIMO_CODEC_VALUE(field, function) &function,
                                             VIMO_CODEC_ENTRIES(VIMO_CODEC_VALUE)
#undef VIMO_CODEC_VALUE
    };
    return &table;
}
