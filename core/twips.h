#pragma once
// Places and sizes are designed in twips: 15 twips a pixel (96 dots per inch), with halves
// rounded to the even neighbour.

#include <cstdint>

namespace vimo {

constexpr int kTwipsPerPixel = 15;
int32_t TwipsToPixelsX(double twips);
int32_t TwipsToPixelsY(double twips);
int32_t PixelsToTwipsX(double pixels);
int32_t PixelsToTwipsY(double pixels);
// Rounds to the nearest whole number, halves to the even neighbour, clamped to 32 bits.
int32_t RoundEven(double value);

} // namespace vimo
