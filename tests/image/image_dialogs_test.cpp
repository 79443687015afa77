// The models of the amount and resize dialogs, and the leading number they read.

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/form_amount_model.h"
#include "image/form_resize_model.h"
#include "image/image_engine.h"
#include "image/text_number.h"
#include "tests/support/scripted_ui.h"

#include <gtest/gtest.h>

namespace vimo {
namespace {

// The table pins down where reading stops. Leading blanks are skipped and the longest valid prefix
// counts: "12.5.6" ends at its second point and gives 12.5, "1e+2x" gives 100, and "2e" gives 2
// because no digits follow the e. A text with no number at its start gives 0, just like a typed
// zero.
TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
    const struct {
        const char* text;
        double number;
    } cases[] = {
        {"", 0},     {"abc", 0},     {"  12x", 12},    {"-3", -3},     {"+7", 7},
        {".5", 0.5}, {"0.01", 0.01}, {"1.5e1", 15},    {"2e", 2},      {"4 5", 4},
        {"-", 0},    {".", 0},       {"12.5.6", 12.5}, {"1e+2x", 100},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromLatin1(c.text)), c.number) << c.text;
    // Whole numbers round halves to the even neighbour.
    EXPECT_EQ(LeadingWholeNumber(QStringLiteral("2.5")), 2);
    // Both halves are needed: 2.5 alone would also pass with plain truncation, and 3.5 alone with
    // rounding halves up.
    EXPECT_EQ(LeadingWholeNumber(QStringLiteral("3.5")), 4);
    EXPECT_EQ(LeadingWholeNumber(QStringLiteral("-1.5")), -2);
}

// Effect 0 shows its value in hundredths without trailing zeros, so 50 gives "0.5". Effects 1, 3
// and 5 show the whole number. Effect 6 gives no label at all, which differs from an empty one.
TEST(FormAmountModel, LabelFormatsByEffect) {
    const struct {
        uint8_t effect;
        int value;
        const char* label; // nullptr: left alone
    } cases[] = {
        {0, 1, "0.01"}, {0, 50, "0.5"},  {0, 99, "0.99"}, {0, 10, "0.1"},  {0, 25, "0.25"},
        {1, 1, "1"},    {3, 255, "255"}, {5, 63, "63"},   {6, 5, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> label = FormAmountModel::LabelForValue(c.effect, c.value);
        // An empty optional equals no text, so a missing label fails the comparison without being
        // dereferenced.
        if (c.label)
            EXPECT_EQ(label, QString::fromLatin1(c.label)) << int(c.effect) << " " << c.value;
        else
            EXPECT_FALSE(label.has_value());
    }
}

class AmountModelTest : public ::testing::Test {
protected:
    // Must stay declared before the model, whose initializer uses it: members are constructed in
    // declaration order and destroyed in reverse.
    ScriptedUi ui;
    FormAmountModel model{ui};
};

TEST_F(AmountModelTest, ShowSliderSetsBothSlidersOrHidesTheSecond) {
    bool secondVisible = false;
    QString secondLabel;
    // The script samples the second slider while ShowSlider has the dialog up. The two variables
    // start out false and empty, so a script that never ran would fail the checks below.
    ui.dialogScripts.push_back([&](DialogModel&) {
        secondVisible = model.slider(1).visible;
        secondLabel = model.labelAmount(1);
    });
    // A setup lists max, min, large change, small change and caption. The two setups differ in all
    // five, so values mixed up between the sliders would show. The position starts at the minimum,
    // here 3.
    model.ShowSlider(QStringLiteral("Contrast"), 3, SliderSetup{255, 1, 10, 1, "1"},
                     SliderSetup{200, 3, 20, 2, "3"});
    EXPECT_EQ(ui.shownDialogs, QStringList{"formAmount"});
    EXPECT_TRUE(secondVisible);
    EXPECT_EQ(secondLabel, "3");
    EXPECT_EQ(model.slider(1).max, 200);
    EXPECT_EQ(model.slider(1).min, 3);
    EXPECT_EQ(model.slider(1).value, 3);
    EXPECT_EQ(model.slider(1).largeChange, 20);
    EXPECT_EQ(model.slider(1).smallChange, 2);
    EXPECT_FALSE(model.shown()); // the close box hid it

    // The same model is shown again after using two sliders, so an empty second setup has to hide
    // the slider left from the first call.
    model.ShowSlider(QStringLiteral("Blurring"), 1, SliderSetup{255, 1, 10, 1, "1"}, SliderSetup{});
    EXPECT_FALSE(model.slider(1).visible);
    EXPECT_EQ(model.caption(), "Blurring");
    EXPECT_EQ(model.CurrentEffect(), 1);
}

TEST_F(AmountModelTest, StartingCaptionIsWhatTheLabelShowsAndApplyReads) {
    // The starting caption is taken as written: ".01" stays ".01", although a moved slider would
    // show 1 as "0.01". Amount reads the label, so it gives 0.01 while the slider stands at 1.
    model.ShowSlider(QStringLiteral("Gamma Correction"), 0, SliderSetup{99, 1, 10, 1, ".01"},
                     SliderSetup{});
    EXPECT_EQ(model.labelAmount(0), ".01");
    EXPECT_DOUBLE_EQ(model.Amount(0), 0.01);
    model.SetSliderValue(0, 50);
    EXPECT_EQ(model.labelAmount(0), "0.5");
    EXPECT_DOUBLE_EQ(model.Amount(0), 0.5);
}

TEST_F(AmountModelTest, SliderStaysInItsRange) {
    model.ShowSlider(QStringLiteral("Pixellize"), 5, SliderSetup{63, 2, 10, 1, "2"}, SliderSetup{});
    // Positions outside 2 to 63 are moved to the nearer end, and the label and Amount follow the
    // corrected position, not the requested one.
    model.SetSliderValue(0, 1);
    EXPECT_EQ(model.slider(0).value, 2);
    EXPECT_EQ(model.labelAmount(0), "2");
    model.SetSliderValue(0, 500);
    EXPECT_EQ(model.slider(0).value, 63);
    EXPECT_EQ(model.Amount(0), 63);
}

TEST_F(AmountModelTest, UndoButtonOnlyWhileEnabledAndDoneHides) {
    int applies = 0;
    int undos = 0;
    model.onApply = [&] { ++applies; };
    model.onUndo = [&] { ++undos; };
    model.Undo(); // disabled when first created
    EXPECT_EQ(undos, 0);
    model.SetUndoEnabled(true);
    model.Undo();
    model.Apply();
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(applies, 1);
    // Shown first, since a dialog that was never up would pass the last check without Escape doing
    // anything.
    model.Show();
    model.Escape();
    EXPECT_FALSE(model.shown());
}

class ResizeModelTest : public ::testing::Test {
protected:
    ScriptedUi ui;
    AppState state;
    CommandHelpers helpers{state, ui};
    // The model follows this object after construction: OkChecksWidthAndHeight changes its size
    // between cases and expects the new proportions.
    ImageInfo image{QStringLiteral("CAT.GIF"), 8, 640, 480};
    FormResizeModel model{state, helpers, image};

    // Checks the style and caption of the boxes while collecting their texts. EXPECT is used
    // because ASSERT needs a function returning void.
    QStringList Messages() const {
        QStringList texts;
        for (const RecordedBox& box : ui.boxes) {
            EXPECT_EQ(box.style, BoxStyle::Error);
            EXPECT_EQ(box.caption, "Vimo 2.0");
            texts << box.text;
        }
        return texts;
    }
};

TEST_F(ResizeModelTest, StartsEmptyAndProportionalAndTakesFourCharacters) {
    EXPECT_EQ(model.caption(), "Resize Image");
    EXPECT_TRUE(model.checkboxProportional());
    EXPECT_TRUE(model.textRwidth().isEmpty());
    EXPECT_TRUE(model.textRHeight().isEmpty());
    // The setters keep the first four characters of a longer text and do not refuse it.
    model.setTextRwidth(QStringLiteral("123456"));
    model.setTextRHeight(QStringLiteral("98765"));
    EXPECT_EQ(model.textRwidth(), "1234");
    EXPECT_EQ(model.textRHeight(), "9876");
}

TEST_F(ResizeModelTest, OkChecksWidthAndHeight) {
    const QString width = QStringLiteral("Invalid width entered!");
    const QString height = QStringLiteral("Invalid height entered!");
    const struct {
        // In proportional mode the height is the width times imageHeight / imageWidth, then
        // rounded: 320 * 480 / 640 = 240, and 50 * 3 / 100 = 1.5 becomes 2. A width or height that
        // rounds to 0 is refused, so 10 * 3 / 100 = 0.3 gives the height message.
        int imageWidth, imageHeight;
        bool proportional;
        const char* widthText;
        const char* heightText;
        const char* message; // nullptr: accepted
        int acceptedHeight;
    } cases[] = {
        {640, 480, true, "320", "", nullptr, 240},
        {100, 3, true, "50", "", nullptr, 2}, // 1.5 goes to the even neighbour
        {100, 3, true, "70", "", nullptr, 2}, // 2.1
        {100, 3, true, "10", "", "h", 0},     // 0.3
        {640, 480, true, "", "", "w", 0},
        {640, 480, true, "abc", "", "w", 0},
        {640, 480, true, "-5", "", "w", 0},
        {640, 480, true, "0.4", "", "w", 0}, // rounds to 0
        {640, 480, false, "20", "0", "h", 0},
        {640, 480, false, "20", "x", "h", 0},
        {640, 480, false, "20", "7.5", nullptr, 8},
        {1, 30000, true, "9999", "", nullptr, 299970000}, // no 32-bit overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widthText);
        ui.boxes.clear();
        // Accepting sets 0 and cancelling sets 1, so a -1 that survives shows that a refused entry
        // left the result alone.
        state.lastResult = -1;
        image.Width = c.imageWidth;
        image.Height = c.imageHeight;
        model.setCheckboxProportional(c.proportional);
        model.setTextRwidth(QString::fromLatin1(c.widthText));
        model.setTextRHeight(QString::fromLatin1(c.heightText));
        // A refused entry must leave the dialog open for correction, which can be told only if it
        // was open before Ok.
        model.Show();
        model.Ok();
        if (!c.message) {
            EXPECT_TRUE(Messages().isEmpty());
            EXPECT_FALSE(model.shown());
            EXPECT_EQ(state.lastResult, 0);
            EXPECT_EQ(model.Height(), c.acceptedHeight);
        } else {
            EXPECT_EQ(Messages(), QStringList{*c.message == 'w' ? width : height});
            EXPECT_TRUE(model.shown());
            EXPECT_EQ(state.lastResult, -1);
        }
    }
}

TEST_F(ResizeModelTest, ProportionalHeightIsShownInItsBox) {
    model.setTextRwidth(QStringLiteral("320"));
    // The typed 1 must be replaced by the computed 240, since the proportional box is ticked from
    // the start.
    model.setTextRHeight(QStringLiteral("1"));
    model.Ok();
    EXPECT_EQ(model.textRHeight(), "240");
}

TEST_F(ResizeModelTest, CancelAndCloseBoxGiveCancel) {
    for (int closeBox = 0; closeBox < 2; ++closeBox) {
        // Starts from the value that means accepted, so the 1 below must come from this round's
        // cancel.
        state.lastResult = 0;
        model.Show();
        closeBox ? model.CloseBox() : model.Cancel();
        EXPECT_EQ(state.lastResult, 1);
        EXPECT_FALSE(model.shown());
    }
}

} // namespace
} // namespace vimo
