/*
 * Converts between twips and pixels in floating point and passes each result through one rounding
 * routine, so 22.5 twips are 1.5 pixels and give 2.
 */
#include "core/twips.h"

#include <cmath>
#include <limits>

namespace vimo {

int32_t RoundEven(double value) {
    // Not-a-number would fail both range checks below and reach the cast, which is undefined for
    // it and for values beyond 32 bits.
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value); // default rounding mode: halves to even
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

int32_t TwipsToPixelsX(double twips) {
    return RoundEven(twips / kTwipsPerPixel);
}
int32_t TwipsToPixelsY(double twips) {
    return RoundEven(twips / kTwipsPerPixel);
}
int32_t PixelsToTwipsX(double pixels) {
    return RoundEven(pixels * kTwipsPerPixel);
}
int32_t PixelsToTwipsY(double pixels) {
    return RoundEven(pixels * kTwipsPerPixel);
}

} // namespace vimo
