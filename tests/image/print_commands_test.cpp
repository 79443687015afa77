// "Print" and "Printer Setup" over the scripted Ui: the print dialog's checks in order with
// their messages, what each opening resets and keeps, and the printout itself (a gray copy in
// the rectangle of the size, released after), with printimage replaced by a recorder.

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_engine.h"
#include "image/print_commands.h"
#include "tests/support/scripted_ui.h"

#include <QBuffer>
#include <QPdfWriter>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vimo {
namespace {

using imglib::ImageDescriptor;
using imglib::PrintRect;

// What one printimage call was given.
struct PrintCall {
    QPagedPaintDevice* device = nullptr;
    int32_t technique = -1;
    PrintRect rect;
    int32_t border = -1;
    int32_t reserved = -1;
    int32_t width = 0, height = 0, bitsPerPixel = 0;
    // True only when the palette has 256 entries and each has equal red, green and blue;
    // RecordPrint works it out.
    bool grayPalette = false;
};
// Shared by the tests because RecordPrint is a free function with no fixture to write to. The
// fixture's constructor empties it, and the table test also empties it before each case.
std::vector<PrintCall> calls;

int32_t RecordPrint(QPagedPaintDevice* device, int32_t technique, const ImageDescriptor* image,
                    const PrintRect* rect, int32_t border, int32_t reserved) {
    // The values follow the field order of PrintCall, so several neighbouring integers would swap
    // silently if the fields were reordered. The rectangle and the image's sizes are copied, since
    // the gray copy behind the image pointer is released after printing.
    PrintCall call{device,
                   technique,
                   *rect,
                   border,
                   reserved,
                   image->width,
                   image->height,
                   image->bitsPerPixel,
                   image->paletteSize == 256};
    // The palette is read only if it has 256 entries, and the first entry that is not gray ends
    // the loop: 10, 10, 11 turns the flag false and it stays false.
    for (int i = 0; call.grayPalette && i < 256; ++i) {
        const imglib::Rgb& c = image->palette[i];
        call.grayPalette = c.red == c.green && c.green == c.blue;
    }
    calls.push_back(call);
    return imglib::kOk;
}

// allocimage that cannot give an 8-bit image: the gray copy fails.
int32_t NoEightBit(ImageDescriptor* image, int32_t width, int32_t height, int32_t bitsPerPixel) {
    // Only the 8-bit depth is refused, so the 24-bit slots that OpenImage needs can still be
    // allocated and the failure first appears at the gray copy.
    if (bitsPerPixel == 8)
        return imglib::kNoMemory;
    return imglib::allocimage(image, width, height, bitsPerPixel);
}

ImageRoutines WithoutEightBit() {
    ImageRoutines routines;
    routines.allocimage = NoEightBit;
    return routines;
}

std::vector<uint8_t> Bytes(const ImageDescriptor& image) {
    // Copies whole rows, padding included. The cast makes the product a size_t, so a large image
    // cannot overflow 32 bits.
    return {image.pixels, image.pixels + size_t(image.stride) * image.height};
}

// The dialog's fields as a script sets them before pressing OK.
struct Fields {
    // These defaults let a case leave out trailing fields: {Scatter, "9", "3"} has the border "0"
    // and no proportional sizing.
    PrintTechniqueChoice technique = PrintTechniqueChoice::Scatter;
    QString width, height, border = QStringLiteral("0");
    bool proportional = false;
};

class PrintCommandsTest : public ::testing::Test {
protected:
    explicit PrintCommandsTest(const ImageRoutines& routines = ImageRoutines::Library())
        : engine(helpers, routines) {
        // Googletest builds a new fixture for each test, so no test sees the calls of an earlier
        // one.
        calls.clear();
        ui.printDeviceResult = &writer;
    }

    // A 24-bit working image of the size, a colour gradient, with a different undo image.
    void OpenImage(int32_t width, int32_t height) {
        // A failed assertion here leaves only OpenImage, not the test that called it.
        ASSERT_EQ(engine.AllocSlot(Slot::Work, width, height, 24), imglib::kOk);
        ASSERT_EQ(engine.AllocSlot(Slot::Undo, width, height, 24), imglib::kOk);
        ImageDescriptor& work = engine.WorkImage();
        // x counts bytes, three to a pixel, and the sum wraps at 256: x 40 and y 10 give 280 + 30
        // = 310, stored as 54.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width * 3; ++x)
                work.pixels[size_t(y) * work.stride + x] = uint8_t(x * 7 + y * 3);
        // A constant fill unlike the gradient, so a test can tell if the undo image was copied
        // over the working image.
        std::memset(engine.UndoImage().pixels, 0x55, size_t(engine.UndoImage().stride) * height);
        // The file name at the end of this path is what the print title is expected to show.
        engine.CurrentImage() = ImageInfo{QStringLiteral("/pics/cat.bmp"), 24, width, height};
    }

    // The next opening of formPrint: fill, press OK, and (when OK refuses) leave it open.
    void AnswerDialog(const Fields& fields) {
        // The fields are captured by value because the script runs later, inside PrintCommand,
        // when a temporary argument is already gone.
        ui.dialogScripts.push_back([fields](DialogModel& dialog) {
            // A cast to a reference throws if some other dialog opens, so the script cannot
            // quietly fill the wrong one.
            auto& form = dynamic_cast<FormPrintModel&>(dialog);
            form.setTechnique(fields.technique);
            form.setTextPrintWidth(fields.width);
            form.setTextPrintHeight(fields.height);
            form.setTextBorderWidth(fields.border);
            form.setCheckProp(fields.proportional);
            form.Ok();
        });
    }

    QStringList BoxTexts() const {
        QStringList texts;
        for (const RecordedBox& box : ui.boxes)
            texts << box.text;
        return texts;
    }

    // The order of declaration matters: helpers refers to state and ui, engine is built from
    // helpers, and printing from the engine. writer likewise needs pdf before it.
    AppState state;
    ScriptedUi ui;
    CommandHelpers helpers{state, ui};
    ImageEngine engine;
    PrintCommands printing{state, helpers, engine, RecordPrint};
    QBuffer pdf;
    QPdfWriter writer{&pdf};
};

// The first case has both a bad border and a bad width and expects only the border's message,
// which fixes the order of the checks.
TEST_F(PrintCommandsTest, OkChecksInOrderThenPrintsTheRectangle) {
    const QString border = QStringLiteral("Invalid borderwidth!");
    const QString width =
        QStringLiteral("Please choose a width between 1 and 8 inches, inclusive.");
    const QString height =
        QStringLiteral("Please choose a height between 1 and 11 inches, inclusive.");
    using T = PrintTechniqueChoice;
    // Refused cases stop at the message; the fields after it are zero and never compared.
    const struct Case {
        const char* name;
        QSize image;
        Fields fields;
        QString message; // empty: printed
        // In thousandths of an inch. In proportion the height comes from the image and the typed
        // one is ignored: 640 x 480 at 3 inches gives 3000 * 480 / 640 = 2250, despite the "99".
        // An image of 400 x 1200 at 4 inches would need 12 inches, over the limit of 11.
        PrintRect rect;
        int32_t border;
        // The number printimage receives: 0 for Color, 1 for Halftone, 2 for Scatter.
        int32_t technique;
    } cases[] = {
        {"border -1 before a bad width", {800, 600}, {T::Color, "9", "5", "-1"}, border},
        {"empty border reads 0",
         {800, 600},
         {T::Color, "4", "3", ""},
         "",
         {0, 0, 4000, 3000},
         0,
         0},
        {"border's leading number",
         {800, 600},
         {T::Halftone, "4", "3", "3x"},
         "",
         {0, 0, 4000, 3000},
         3,
         1},
        {"width 0", {800, 600}, {T::Scatter, "0", "3"}, width},
        {"width 9", {800, 600}, {T::Scatter, "9", "3"}, width},
        {"width without a number", {800, 600}, {T::Scatter, "ab", "3"}, width},
        {"width 8, height 11",
         {800, 600},
         {T::Scatter, "8", "11", "12"},
         "",
         {0, 0, 8000, 11000},
         12,
         2},
        {"width 8 in proportion",
         {800, 600},
         {T::Scatter, "8", "", "0", true},
         "",
         {0, 0, 8000, 6000},
         0,
         2},
        {"proportion not rounded",
         {640, 480},
         {T::Color, "3", "99", "0", true},
         "",
         {0, 0, 3000, 2250},
         0,
         0},
        {"proportion too high", {400, 1200}, {T::Scatter, "4", "", "0", true}, height},
        {"empty height", {800, 600}, {T::Scatter, "4", ""}, height},
        {"height 12", {800, 600}, {T::Scatter, "4", "12"}, height},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all the cases, so what the previous case recorded must go before the
        // counts are checked.
        calls.clear();
        ui.boxes.clear();
        OpenImage(c.image.width(), c.image.height());
        AnswerDialog(c.fields);
        printing.PrintCommand();
        EXPECT_FALSE(printing.printDialog().shown());
        if (!c.message.isEmpty()) {
            // Refused: the dialog stayed open with its contents until its close box.
            EXPECT_EQ(BoxTexts(), QStringList{c.message});
            EXPECT_EQ(state.lastResult, 1);
            // The typed width is still there after a refusal; only the next opening resets it.
            EXPECT_EQ(printing.printDialog().textPrintWidth(), c.fields.width);
            EXPECT_TRUE(calls.empty());
            continue;
        }
        EXPECT_TRUE(ui.boxes.empty());
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].device, &writer);
        EXPECT_EQ(calls[0].technique, c.technique);
        EXPECT_EQ(calls[0].border, c.border);
        EXPECT_EQ(calls[0].reserved, 0);
        const PrintRect& r = calls[0].rect;
        EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int32_t>({c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}));
        // The page is asked for in inches, so 4000 becomes 4.0. The lists of devices and titles
        // grow from case to case, hence back().
        EXPECT_EQ(ui.printDevices.back(), QSizeF(r.right / 1000.0, r.bottom / 1000.0));
        EXPECT_EQ(ui.printTitles.back(), QStringLiteral("cat.bmp"));
    }
}

TEST_F(PrintCommandsTest, ReopeningResetsTheBoxesButKeepsTechniqueAndProportional) {
    OpenImage(800, 600);
    const FormPrintModel& dialog = printing.printDialog();
    EXPECT_EQ(dialog.technique(), PrintTechniqueChoice::Scatter);
    EXPECT_FALSE(dialog.checkProp());
    // In proportion the height is 2 * 600 / 800 = 1.5 inches, so the typed "9" plays no part and
    // the page prints.
    AnswerDialog({PrintTechniqueChoice::Halftone, "2", "9", "5", true});
    printing.PrintCommand();
    ASSERT_EQ(calls.size(), 1u);

    // Filled through a reference while the dialog is open, so the values are those the second
    // opening starts with, before Cancel.
    Fields seen;
    ui.dialogScripts.push_back([&seen](DialogModel& model) {
        auto& form = dynamic_cast<FormPrintModel&>(model);
        seen = {form.technique(), form.textPrintWidth(), form.textPrintHeight(),
                form.textBorderWidth(), form.checkProp()};
        form.Cancel();
    });
    printing.PrintCommand();
    EXPECT_EQ(seen.technique, PrintTechniqueChoice::Halftone);
    EXPECT_TRUE(seen.proportional);
    EXPECT_EQ(seen.border, "0");
    EXPECT_TRUE(seen.width.isEmpty() && seen.height.isEmpty());
    EXPECT_EQ(state.lastResult, 1);
    EXPECT_EQ(calls.size(), 1u); // Cancel printed nothing
}

TEST_F(PrintCommandsTest, PrintsAGrayCopyAndLeavesTheWorkingImageAsItWas) {
    OpenImage(30, 20);
    const std::vector<uint8_t> work = Bytes(engine.WorkImage());
    AnswerDialog({PrintTechniqueChoice::Color, "3", "2"});
    printing.PrintCommand();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bitsPerPixel, 8);
    EXPECT_EQ(calls[0].width, 30);
    EXPECT_EQ(calls[0].height, 20);
    EXPECT_TRUE(calls[0].grayPalette);
    EXPECT_EQ(printing.lastPrintCode(), imglib::kOk);
    // The gray copy is released; the working image is not replaced by the undo image.
    EXPECT_EQ(engine.SlotAllocated(Slot::EightBit), 0);
    EXPECT_EQ(Bytes(engine.WorkImage()), work);
    // Shows that the comparison above means something: had the undo image been copied back, it
    // would have failed.
    EXPECT_NE(Bytes(engine.UndoImage()), work);
    EXPECT_FALSE(ui.busyOn);
    EXPECT_EQ(state.inCommand, 0);
}

TEST_F(PrintCommandsTest, NowhereToPrintSaysSoAndPrintsNothing) {
    OpenImage(30, 20);
    // Replaces the writer set by the fixture's constructor, so the Ui offers no device.
    ui.printDeviceResult = nullptr;
    AnswerDialog({PrintTechniqueChoice::Color, "3", "2"});
    printing.PrintCommand();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(BoxTexts(), QStringList{PrintCommands::kNoPrinter});
    EXPECT_EQ(engine.SlotAllocated(Slot::EightBit), 0);
}

TEST_F(PrintCommandsTest, PrinterSetupShowsTheDialogUnlessACommandRuns) {
    state.inCommand = 1;
    printing.PrinterSetup();
    EXPECT_EQ(ui.printerSetups, 0);
    state.inCommand = 0;
    printing.PrinterSetup();
    EXPECT_EQ(ui.printerSetups, 1);
    // The command that did run has given the guard back.
    EXPECT_EQ(state.inCommand, 0);
}

class PrintWithoutGrayCopyTest : public PrintCommandsTest {
protected:
    // The base constructor must receive the routines, because the engine takes them when it is
    // built.
    PrintWithoutGrayCopyTest() : PrintCommandsTest(WithoutEightBit()) {}
};

TEST_F(PrintWithoutGrayCopyTest, NoGrayCopyMeansAMessageAndNothingPrinted) {
    OpenImage(30, 20);
    const std::vector<uint8_t> work = Bytes(engine.WorkImage());
    AnswerDialog({PrintTechniqueChoice::Scatter, "3", "2"});
    printing.PrintCommand();
    EXPECT_TRUE(calls.empty());
    // No device was even asked for, so the gray copy has to be made before the Ui is asked where
    // to print.
    EXPECT_TRUE(ui.printDevices.empty());
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Can't allocate enough memory.")});
    EXPECT_EQ(engine.SlotAllocated(Slot::EightBit), 0);
    EXPECT_EQ(Bytes(engine.WorkImage()), work);
    EXPECT_FALSE(ui.busyOn);
    // The failure path must also end the busy state and release the guard, or later commands would
    // be refused.
    EXPECT_EQ(state.inCommand, 0);
}

} // namespace
} // namespace vimo
