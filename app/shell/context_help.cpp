/*
 * Turns a help-context number into a short text and shows it in a modal form. The number is read
 * from the shared AppState at the moment help is asked for, so whatever wrote helpContext last
 * decides the text. HelpText does the lookup without touching any state, and ShowContextHelp hands
 * its result to the one form model that the ContextHelp object keeps.
 */
#include "app/shell/context_help.h"

#include "core/ui.h"

#include <utility>

namespace vimo {

namespace {

// The texts by help-context number; a number not here gets kGeneralHelp.
const std::pair<int16_t, const char*> kHelpTexts[] = {
    {0, "This is for selecting the disk drive that you want to find graphics on.  Click on "
        "the arrow to the right of the box to get a list of drives available."},
    {1, "Use this to change your graphic directory."},
    {2, "This is a list of the archives that are contained in your database.  Double-click "
        "on one to see the graphic files associated with it."},
    {3, "This is a list of graphic files contained in the currently selected archive."},
    {4, "This is the listbox for the graphic files contained in this directory."},
    {5, "This makes your list of graphic files in the current directory up to date.  This is "
        "useful if you are downloading into the current graphic directory and want to see "
        "the files as they are added."},
    {6, "This is where previews are viewed.  The preview will be resized according to its "
        "original dimensions.  To view a full-sized picture, double-click this preview box."},
    {7, "This clears the preview window."},
    {8, "This allows you to search the current archive for text."},
    {9, "The Gamma function increases or decreases the brightness level of each pixel in the "
        "image.  The lower the value, the brighter the image will become."},
    {10, "Blurring softens an image by averaging nine neighboring pixels to produce a "
         "smoothed image with softened edges.  The greater the value, the more the blurring."},
    {11, "Changing this increases or decreases the brightness of each pixel in the image.  "
         "This is a more straight-forward method than Gamma correction.  The higher the "
         "number the more the brightness level."},
    {13, "Kodalith creates a high contrast image area containing only black and white pixels, "
         "similar to a Kodalith print.  The number indicates whether a pixel is set to black "
         "or white.  The higher the number the blacker the image."},
    {14, "Pixellizing assigns brightness levels in a local region within an image to the "
         "average value.  The number defines the size of the local region in pixels."},
    {15, "This changes a range of brightness levels in an image.  The upper slider is for the "
         "black component and the lower slider is for the white.  The higher the number, the "
         "less contrast there is."},
    {16, "Resizing allows you to change the dimensions of your image.  Type in the new width "
         "and height in pixels.  If you check the proportional checkbox then you only need to "
         "enter the width of the image, and Vimo will compute the corresponding height "
         "according to the image's ratio."},
};

// Also what F1 gives after start-up for as long as helpContext still has the -1 that
// Shell::StartUp puts there.
const char* const kGeneralHelp = "Help for Vimo is context-sensitive.  Please hit the F1 key "
                                 "while you are in a function that you need help on.";

} // namespace

// Scans the table from the top and returns at the first match, so the entries need no order and
// may have gaps; if a number were entered twice, the later text would never show. For example, 8
// gives the text about searching, while 12 falls between 11 and 13, matches nothing and leaves the
// loop.
QString HelpText(int context) {
    for (const auto& [number, text] : kHelpTexts)
        if (number == context)
            return QString::fromLatin1(text);
    // fromLatin1 makes one character of each byte, so the texts must stay within Latin-1; a UTF-8
    // accent would come out as two characters.
    return QString::fromLatin1(kGeneralHelp);
}

void ContextHelp::ShowContextHelp() {
    // Must come before showModal, which returns only when the form is hidden again; set later, the
    // form would open with the previous text.
    formHelp_.setTextHelp(HelpText(state_.helpContext));
    ui_.showModal(formHelp_);
}

} // namespace vimo
