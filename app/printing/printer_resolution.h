#pragma once
// The resolution a printout is made at. Qt's printer in high resolution reports 1200 dots per
// inch whatever the printer is; the dots are made at the printer's own resolution instead, as
// CUPS gives it for the queue, so a 600 dpi printer gets 600 dpi dots.

#include <QString>

class QPrinter;

namespace vimo {

// Dots per inch of PDF files written by the program (no printer to ask).
inline constexpr int kPdfDotsPerInch = 600;

// The queue's default resolution (the user's own lpoptions first, then the printer's), in dots
// per inch across; 0 when CUPS has no such printer or does not say.
int CupsPrinterDotsPerInch(const QString& printerName);

// Sets the printer's resolution for the next job: the CUPS queue's own, or kPdfDotsPerInch when
// it writes a PDF file. Kept as it is when CUPS does not say.
void UsePrinterResolution(QPrinter& printer);

} // namespace vimo
