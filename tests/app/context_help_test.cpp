// Context help: the text for every help-context number, the focus of the main window's
// controls setting the number, and ShowContextHelp putting the text into formHelp and showing
// it modally.

#include "app/shell/context_help.h"
#include "tests/support/scripted_ui.h"

#include <gtest/gtest.h>

using namespace vimo;

namespace {

// The fallback text, which the table below expects for -1, 12 and 17 and for the far values -2 and
// 32767.
const char* const kGeneral = "Help for Vimo is context-sensitive.  Please hit the F1 key while "
                             "you are in a function that you need help on.";

// One row: a help-context number and the exact text HelpText must give for it.
struct TextCase {
    int context;
    const char* text;
};

// Every number from -2 to 17 has a row. 12 is a gap inside the range that falls back to the
// general text, while -2, 17 and 32767 lie outside the numbers with a text of their own, so a
// lookup that trusts its index would show up here.
const TextCase kTextCases[] = {
    {-1, kGeneral},
    {0, "This is for selecting the disk drive that you want to find graphics on.  Click on the "
        "arrow to the right of the box to get a list of drives available."},
    {1, "Use this to change your graphic directory."},
    {2, "This is a list of the archives that are contained in your database.  Double-click on "
        "one to see the graphic files associated with it."},
    {3, "This is a list of graphic files contained in the currently selected archive."},
    {4, "This is the listbox for the graphic files contained in this directory."},
    {5, "This makes your list of graphic files in the current directory up to date.  This is "
        "useful if you are downloading into the current graphic directory and want to see the "
        "files as they are added."},
    {6, "This is where previews are viewed.  The preview will be resized according to its "
        "original dimensions.  To view a full-sized picture, double-click this preview box."},
    {7, "This clears the preview window."},
    {8, "This allows you to search the current archive for text."},
    {9, "The Gamma function increases or decreases the brightness level of each pixel in the "
        "image.  The lower the value, the brighter the image will become."},
    {10, "Blurring softens an image by averaging nine neighboring pixels to produce a smoothed "
         "image with softened edges.  The greater the value, the more the blurring."},
    {11, "Changing this increases or decreases the brightness of each pixel in the image.  This "
         "is a more straight-forward method than Gamma correction.  The higher the number the "
         "more the brightness level."},
    {12, kGeneral},
    {13, "Kodalith creates a high contrast image area containing only black and white pixels, "
         "similar to a Kodalith print.  The number indicates whether a pixel is set to black or "
         "white.  The higher the number the blacker the image."},
    {14, "Pixellizing assigns brightness levels in a local region within an image to the "
         "average value.  The number defines the size of the local region in pixels."},
    {15, "This changes a range of brightness levels in an image.  The upper slider is for the "
         "black component and the lower slider is for the white.  The higher the number, the "
         "less contrast there is."},
    {16, "Resizing allows you to change the dimensions of your image.  Type in the new width and "
         "height in pixels.  If you check the proportional checkbox then you only need to enter "
         "the width of the image, and Vimo will compute the corresponding height according to "
         "the image's ratio."},
    {17, kGeneral},
    {-2, kGeneral},
    {32767, kGeneral},
};

class HelpTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(HelpTexts, EachNumberHasItsText) {
    EXPECT_EQ(HelpText(GetParam().context), QString::fromLatin1(GetParam().text));
}

// Test names may hold only letters, digits and underscores and must differ, so the sign is spelled
// out: -2 becomes minus_2 and 2 stays 2.
INSTANTIATE_TEST_SUITE_P(Numbers, HelpTexts, ::testing::ValuesIn(kTextCases), [](const auto& info) {
    const int n = info.param.context;
    return (n < 0 ? "minus_" : "") + std::to_string(std::abs(n));
});

// Each test gets its own state, scripted Ui and help object. help_ is declared last because it is
// built from the other two, and so it is also destroyed before them.
class ContextHelpTest : public ::testing::Test {
protected:
    // Shows the help and returns what formHelp held while it was shown.
    QString ShowAndRead() {
        QString shownText;
        // The script has to be queued before the call, since it plays the user while the modal
        // form is up. It may capture the local text by reference because it runs inside
        // ShowContextHelp, before this method returns.
        ui_.dialogScripts.push_back([&](DialogModel& model) {
            // A cast to a reference throws when some other dialog is shown, so the test fails
            // instead of reading the wrong model.
            auto& form = dynamic_cast<FormHelpModel&>(model);
            EXPECT_EQ(form.caption(), QStringLiteral("Help for Vimo 2.0"));
            shownText = form.textHelp();
            form.Done();
        });
        help_.ShowContextHelp();
        // Stays empty when no dialog ran the script, which then fails the callers' comparisons, as
        // they expect a text.
        return shownText;
    }

    AppState state_;
    ScriptedUi ui_;
    ContextHelp help_{state_, ui_};
};

TEST_F(ContextHelpTest, ShowsTheTextForTheNumberModally) {
    // Nothing has set helpContext yet, so this checks that the number a new AppState starts with
    // leads to the general text.
    EXPECT_EQ(ShowAndRead(), QString::fromLatin1(kGeneral)) << "before any control had the focus";
    state_.helpContext = 10;
    // The wording itself is checked by the table test; here only the way from helpContext into the
    // form matters.
    EXPECT_EQ(ShowAndRead(), HelpText(10));
    // One entry for each of the two calls shows that the same form can be opened again after Done.
    EXPECT_EQ(ui_.shownDialogs, QStringList({"formHelp", "formHelp"}));
    EXPECT_FALSE(help_.formHelp().shown());
    EXPECT_EQ(state_.helpContext, 10) << "showing the help leaves the number";
}

TEST_F(ContextHelpTest, ControlsGettingTheFocusSetTheirNumbers) {
    const struct {
        HelpControl control;
        int context;
    } cases[] = {{HelpControl::ArchiveList, 2},
                 {HelpControl::MemberList, 3},
                 {HelpControl::PreviewBox, 6},
                 {HelpControl::ClearButton, 7},
                 {HelpControl::SearchButton, 8}};
    // All controls share one state, so each focus must also replace the number left by the one
    // before: after the archive list sets 2, the member list has to turn it into 3.
    for (const auto& c : cases) {
        help_.Focused(c.control);
        EXPECT_EQ(state_.helpContext, c.context);
    }
}

} // namespace
