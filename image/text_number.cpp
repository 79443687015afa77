/*
 * Finds by hand how far the leading number reaches, then gives just that slice to Qt's C-locale
 * parser, so that text after the number does no harm; the whole-number form rounds the result.
 */
#include "image/text_number.h"

#include "core/twips.h"

#include <QLocale>
#include <cmath>

namespace vimo {

double LeadingNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto isDigit = [&](qsizetype at) {
        // The bounds test comes first, so callers may ask at the very end; the 128 limit drops
        // digits of other scripts.
        return at < n && text[at].isDigit() && text[at].unicode() < 128;
    };
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    bool digits = false;
    while (isDigit(i)) {
        ++i;
        digits = true;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (isDigit(i)) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    qsizetype end = i;
    // An exponent counts only when digits follow it.
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        // A second index looks ahead, so "2e+" leaves end before the e and reads as 2.
        qsizetype j = i + 1;
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            ++j;
        if (isDigit(j)) {
            while (isDigit(j))
                ++j;
            end = j;
        }
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(text.mid(start, end - start), &ok);
    // An overflowing exponent such as "1e999" gives 0, not infinity.
    return ok && std::isfinite(value) ? value : 0;
}

int32_t LeadingWholeNumber(const QString& text) {
    return RoundEven(LeadingNumber(text));
}

} // namespace vimo
