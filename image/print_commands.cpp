#include "image/print_commands.h"

#include "core/twips.h"
#include "image/text_number.h"

#include <QFileInfo>
#include <QSizeF>

namespace vimo {

namespace {

int32_t TechniqueCode(PrintTechniqueChoice choice) {
    if (choice == PrintTechniqueChoice::Color)
        return imglib::kPrintGray;
    if (choice == PrintTechniqueChoice::Halftone)
        return imglib::kPrintHalftone;
    return imglib::kPrintScatter;
}

} // namespace

void FormPrintModel::ResetBoxes() {
    textBorderWidth_ = QStringLiteral("0");
    textPrintWidth_.clear();
    textPrintHeight_.clear();
}

void FormPrintModel::Ok() {
    const int32_t border = LeadingWholeNumber(textBorderWidth_);
    if (border < 0) {
        helpers_.ShowError(QStringLiteral("Invalid borderwidth!"));
        return;
    }
    const int32_t technique = TechniqueCode(technique_);
    const double width = LeadingNumber(textPrintWidth_);
    if (width < 1 || width > 8) {
        helpers_.ShowError(
            QStringLiteral("Please choose a width between 1 and 8 inches, inclusive."));
        return;
    }
    double height = 0;
    if (proportional_) {
        // Without an image there is no proportion: the height reads 0 and is refused.
        if (current_.Width > 0)
            height = static_cast<double>(current_.Height) * width / current_.Width;
    } else {
        height = LeadingNumber(textPrintHeight_);
    }
    if (height < 1 || height > 11) {
        helpers_.ShowError(
            QStringLiteral("Please choose a height between 1 and 11 inches, inclusive."));
        return;
    }
    settings_ = PrintSettings{technique, border, width, height};
    state_.lastResult = 0;
    Hide();
}

void FormPrintModel::Cancel() {
    state_.lastResult = 1;
    Hide();
}

imglib::PrintRect PrintRectOf(double widthInches, double heightInches) {
    return imglib::PrintRect{0, 0, RoundEven(widthInches * 1000), RoundEven(heightInches * 1000)};
}

PrintCommands::PrintCommands(AppState& state, CommandHelpers& helpers, ImageEngine& engine,
                             PrintRoutine print)
    : state_(state), helpers_(helpers), engine_(engine), print_(print),
      dialog_(state, helpers, engine.CurrentImage()) {}

void PrintCommands::PrintCommand() {
    dialog_.ResetBoxes();
    helpers_.ui().showModal(dialog_);
    // The screen behind the dialog is repainted before the printout starts.
    helpers_.PendingEvents();
    if (state_.lastResult != 0)
        return;
    PrintOut(dialog_.settings());
}

bool PrintCommands::PrintOut(const PrintSettings& settings) {
    lastPrintCode_.reset();
    // The guard keeps the image window's keys and commands off the images while the
    // printout lets events run.
    CommandGuard guard(state_);
    if (!guard.active() || engine_.SlotAllocated(Slot::Work) != 1)
        return false;
    helpers_.BusyOn();
    if (!engine_.MakeGrayCopy()) {
        engine_.FreeEightBitImage();
        helpers_.ShowError(kNoMemory);
        return false;
    }
    const imglib::PrintRect rect = PrintRectOf(settings.widthInches, settings.heightInches);
    // The job is named after the picture's file, as print queues show it.
    QPagedPaintDevice* device =
        helpers_.ui().printDevice(QSizeF(settings.widthInches, settings.heightInches),
                                  QFileInfo(engine_.CurrentImage().FileName).fileName());
    if (device == nullptr) {
        engine_.FreeEightBitImage();
        helpers_.ShowError(kNoPrinter);
        return false;
    }
    // One call is one whole job: printimage ends its painter, which sends the job.
    lastPrintCode_ =
        print_(device, settings.technique, &engine_.EightBitImage(), &rect, settings.border, 0);
    engine_.FreeEightBitImage();
    helpers_.BusyOff();
    return true;
}

void PrintCommands::PrinterSetup() {
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    helpers_.ui().printerSetup();
}

} // namespace vimo
