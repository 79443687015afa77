/*
 * Finds the dots per inch a print queue works at and sets a QPrinter to it. The user's saved
 * options are asked first and the printer's reported default second; both are brought to dots per
 * inch across, with 0 standing for unknown all the way up.
 */
#include "app/printing/printer_resolution.h"

#include <QPrinter>

#include <cups/cups.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace vimo {
namespace {

// "600dpi", "600x1200dpi", "236dpcm": the across value in dots per inch, 0 when unreadable.
int ParseResolution(const char* text) {
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    const long across = std::strtol(text, &end, 10);
    if (across <= 0 || across > 100000 || end == text)
        return 0;
    // In "600x1200dpi" the second number is parsed only to step over it: 600 is kept and the end
    // pointer moves on to "dpi".
    if (*end == 'x') {
        char* unitStart = end + 1;
        std::strtol(unitStart, &end, 10);
    }
    const QString unit = QString::fromLatin1(end).trimmed();
    if (unit == QLatin1String("dpi"))
        return int(across);
    // An inch is 2.54 cm, so "236dpcm" gives 599.44, rounded to 599.
    if (unit == QLatin1String("dpcm"))
        return int(std::lround(across * 2.54));
    return 0;
}

} // namespace

int CupsPrinterDotsPerInch(const QString& printerName) {
    if (printerName.isEmpty())
        return 0;
    const QByteArray name = printerName.toLocal8Bit();
    // The destination is released on every return path; a null one never reaches the deleter.
    std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr),
        [](cups_dest_t* d) { cupsFreeDests(1, d); });
    if (!dest)
        return 0;
    // A choice of the user's (lpoptions) is among the destination's options.
    for (const char* option : {"printer-resolution", "Resolution"}) {
        // Text that cannot be read counts as 0, so the next option name is tried.
        if (const int dpi =
                ParseResolution(cupsGetOption(option, dest->num_options, dest->options)))
            return dpi;
    }
    std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)> info(
        cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()), cupsFreeDestInfo);
    if (!info)
        return 0;
    ipp_attribute_t* fallback =
        cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(), "printer-resolution");
    // The tag is checked first because the value is read below as a resolution.
    if (fallback == nullptr || ippGetValueTag(fallback) != IPP_TAG_RESOLUTION)
        return 0;
    int down = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int across = ippGetResolution(fallback, 0, &down, &units);
    if (across <= 0)
        return 0;
    return units == IPP_RES_PER_CM ? int(std::lround(across * 2.54)) : across;
}

void UsePrinterResolution(QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        printer.setResolution(kPdfDotsPerInch);
        return;
    }
    // Zero skips the call, leaving the printer's present resolution in place.
    if (const int dpi = CupsPrinterDotsPerInch(printer.printerName()))
        printer.setResolution(dpi);
}

} // namespace vimo
