#pragma once
// Numbers typed into dialog boxes or shown in labels: a text's number is its leading number
// (0 when it has none), and a whole number is that rounded, halves to the even neighbour.

#include <QString>
#include <cstdint>

namespace vimo {

// The number at the start of the text after any blanks: an optional sign, digits with an
// optional decimal point, and an optional exponent. 0 when the text starts with none.
double LeadingNumber(const QString& text);
// LeadingNumber rounded to a whole number, halves to the even neighbour, clamped to 32 bits.
int32_t LeadingWholeNumber(const QString& text);

} // namespace vimo
