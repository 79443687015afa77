#pragma once
// HEIF files made by heif-enc, altered for tests.

#include <QByteArray>

namespace vimo::testing {

// The file with its primary image's coded data cut to its first 8 bytes: the length of the
// item's first extent is rewritten in place, nothing moves, and every other item (thumbnails
// included) stays sound. Empty when the file's "pitm" or "iloc" box is not one this reads.
QByteArray WithPrimaryCut(QByteArray heif);

} // namespace vimo::testing
