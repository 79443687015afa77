/*
 * Answers null unconditionally: this variant has no library loading failure to report.
 */
#include "archive/pq_library.h"

namespace vimo::pg {

const char* ClientLibraryFailure() {
    return nullptr;
}

} // namespace vimo::pg
