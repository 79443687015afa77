#pragma once
// Printing the working image: formPrint as a model (technique, printed size in inches, border
// width) and the commands "Print" of the image window and "Printer Setup" of the main window.
// Every technique prints an 8-bit gray copy of the working image through printimage, onto the
// device the Ui gives for the chosen printer; the working image stays as it is.

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "core/dialog_model.h"
#include "image/image_engine.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vimo {

// The three option buttons of "Printing Technique".
enum class PrintTechniqueChoice { Color, Halftone, Scatter };

// What a passed OK gives the print: the library's technique code, the border width in
// device pixels and the size in inches.
struct PrintSettings {
    int32_t technique = 2;
    int32_t border = 0;
    double widthInches = 0;
    double heightInches = 0;
};

// formPrint as a model. Hidden, never destroyed, between uses: the technique and
// "Proportional" keep their state (Scatter and unticked at first), the three boxes are set
// anew by each "Print". OK passes the checks in order, sets lastResult 0 and hides; a refused
// value shows its message and the dialog stays with its contents. Cancel (also Esc and the
// close box) sets lastResult 1 and hides.
class FormPrintModel : public DialogModel {
public:
    static constexpr int kMaxLength = 2; // characters each box takes

    // current is the working image's record (its size gives the proportional height); it
    // outlives the model.
    FormPrintModel(AppState& state, CommandHelpers& helpers, const ImageInfo& current)
        : state_(state), helpers_(helpers), current_(current) {}

    QString formName() const override { return QStringLiteral("formPrint"); }
    QString caption() const { return QStringLiteral("Vimo 2.0 Printing Options"); }

    PrintTechniqueChoice technique() const { return technique_; }
    void setTechnique(PrintTechniqueChoice choice) { technique_ = choice; }
    const QString& textPrintWidth() const { return textPrintWidth_; }
    const QString& textPrintHeight() const { return textPrintHeight_; }
    const QString& textBorderWidth() const { return textBorderWidth_; }
    bool checkProp() const { return proportional_; }
    // Typing: at most kMaxLength characters are taken.
    void setTextPrintWidth(const QString& text) { textPrintWidth_ = text.left(kMaxLength); }
    void setTextPrintHeight(const QString& text) { textPrintHeight_ = text.left(kMaxLength); }
    void setTextBorderWidth(const QString& text) { textBorderWidth_ = text.left(kMaxLength); }
    void setCheckProp(bool checked) { proportional_ = checked; }

    // What each opening starts with: border "0", both sizes empty.
    void ResetBoxes();

    void Ok();
    void Cancel();
    void Escape() { Cancel(); }
    void CloseBox() override { Cancel(); }

    // The values of the last passed OK.
    const PrintSettings& settings() const { return settings_; }

private:
    AppState& state_;
    CommandHelpers& helpers_;
    const ImageInfo& current_;
    PrintTechniqueChoice technique_ = PrintTechniqueChoice::Scatter;
    QString textPrintWidth_;
    QString textPrintHeight_;
    QString textBorderWidth_ = QStringLiteral("0");
    bool proportional_ = false;
    PrintSettings settings_;
};

// The print rectangle of a size in inches: 0, 0, width and height in thousandths of an inch,
// rounded, halves to the even neighbour.
imglib::PrintRect PrintRectOf(double widthInches, double heightInches);

// printimage's signature; tests put a recorder in its place.
using PrintRoutine = decltype(&imglib::printimage);

class PrintCommands {
public:
    inline static const QString kNoMemory = QStringLiteral("Can't allocate enough memory.");
    inline static const QString kNoPrinter =
        QStringLiteral("There is no printer to print on.  Choose a printer or a file with "
                       "Printer Setup.");

    PrintCommands(AppState& state, CommandHelpers& helpers, ImageEngine& engine,
                  PrintRoutine print = imglib::printimage);
    PrintCommands(const PrintCommands&) = delete;
    PrintCommands& operator=(const PrintCommands&) = delete;

    FormPrintModel& printDialog() { return dialog_; }

    // "Print" of the image window: resets the boxes, shows formPrint modally, lets pending
    // events run once it is hidden, and after OK prints with its values.
    void PrintCommand();
    // The printout after a passed OK: under the command guard, the gray copy of the working
    // image printed into the rectangle of the size, then released. The working image is not
    // touched. False (after its message, if any) when nothing was printed.
    bool PrintOut(const PrintSettings& settings);
    // printimage's code of the last printout; the windows do not look at it, the command-line
    // program does.
    std::optional<int32_t> lastPrintCode() const { return lastPrintCode_; }

    // "Printer Setup" of the main window: the system's printer dialog, unless a command runs.
    void PrinterSetup();

private:
    AppState& state_;
    CommandHelpers& helpers_;
    ImageEngine& engine_;
    PrintRoutine print_;
    FormPrintModel dialog_;
    std::optional<int32_t> lastPrintCode_;
};

} // namespace vimo
