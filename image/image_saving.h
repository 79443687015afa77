#pragma once
// The "File" entries of the image window that write the working image: "Save", the Save As
// entries of each type, "Save As Transparent GIF" and "Save As..." with its file dialog, the
// unsaved-changes question on leaving, and SaveWorkImage, which the command-line program runs
// too.
//
// A file is never deleted before its successor is written: every write goes to a new file
// in the target's folder, which replaces the target only when it was written whole. A
// 24-bit image saved as GIF is written as its 8-bit copy; the working and undo images stay
// as they are. A JPEG written from a picture whose file has EXIF data carries that data on,
// its orientation set to 1 (the picture was turned upright when it was loaded).

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "core/image_types.h"
#include "image/image_engine.h"
#include "image/lib/jpeg.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vimo {

class ImageCommands;

// The library's save routines, in their forms that write through an open descriptor.
// Library() gives the real ones; a test may replace one (e.g. with a writer that fails part
// way).
struct SaveRoutines {
    decltype(&imglib::savebmpfd) savebmp = imglib::savebmpfd;
    decltype(&imglib::savegiffd) savegif = imglib::savegiffd;
    decltype(&imglib::savegifexfd) savegifex = imglib::savegifexfd;
    decltype(&imglib::savejpgfd) savejpg = imglib::savejpgfd;
    decltype(&imglib::savejpgapp1fd) savejpgapp1 = imglib::savejpgapp1fd; // with EXIF data
    decltype(&imglib::savepcxfd) savepcx = imglib::savepcxfd;
    decltype(&imglib::savetgafd) savetga = imglib::savetgafd;
    decltype(&imglib::savetiffd) savetif = imglib::savetiffd;
    decltype(&imglib::savepngfd) savepng = imglib::savepngfd;
    decltype(&imglib::savewebpfd) savewebp = imglib::savewebpfd;

    static const SaveRoutines& Library();
};

// What SaveWorkImage did.
struct SaveOutcome {
    enum Kind {
        Written,   // the file holds the image
        Failed,    // a refusal or a failed write, its message shown; code says which
        Cancelled, // the quality prompt was left empty: nothing written, nothing shown
        NoType,    // the name has none of the six suffixes: nothing written, nothing shown
    };
    Kind kind = NoType;
    int32_t code = 0; // the write's code (0 unless Failed)
    bool written() const { return kind == Written; }
};

// The characters of the name before the first "." of its file-name part (after the last
// "/" or "\") that is not the part's first character; the whole name when that part has
// none. "C:\MY.PICS\CAT.BMP" gives "C:\MY.PICS\CAT", "CAT.SMALL.BMP" gives "CAT", a hidden
// "/pics/.cat.bmp" gives "/pics/.cat".
QString NameWithoutExtension(const QString& name);
// The type the name's type suffix (TypeSuffix: ".BMP", ".GIF", ".JPG", ".PCX", ".TGA",
// ".TIF", or a whole suffix such as ".PNG", ".WEBP", ".JPEG", ".HEIC") names; None for any
// other. It is also the type whose "Save As" entry the window disables for an image of that
// name.
ImageType SaveTypeOfName(const QString& name);
// Whether the program writes files of the type: all but HEIF/HEIC and AVIF (read only).
bool IsWritableType(ImageType type);
// ".BMP", ".GIF", ... for a type; empty for None.
QString SaveSuffix(ImageType type);
// The type's suffix as a name saved as that type gets it: upper case when the letters of the
// name's last suffix (after the last "." of its file-name part) are all upper case, else
// lower case. ".BMP" for "CAT.GIF"; ".bmp" for "cat.jpg", "Photo.Heic", "v1.2" and "cat".
QString SaveSuffixFor(const QString& name, ImageType type);
// What a Save As entry of the type writes for the name: NameWithoutExtension(name) +
// SaveSuffixFor(name, type). "/p/cat.jpg" as BMP gives "/p/cat.bmp", "CAT.GIF" "CAT.BMP".
QString SaveAsName(const QString& name, ImageType type);
// A name given to "Save As..." with the type chosen: kept when its type suffix names that
// type ("x.jpeg" as JPG), its last suffix replaced when that names another type ("a.b.gif" as
// BMP gives "a.b.bmp"), else the type's suffix added ("holiday" and "v1.2" as PNG give
// "holiday.png", "v1.2.png"); the suffix in the case SaveSuffixFor gives. Empty when the
// name's file-name part is empty.
QString NameForSaveType(const QString& name, ImageType type);
// The types "Save As..." offers, in the order of its filters, and each one's filter.
const std::vector<ImageType>& SaveDialogTypes();
QString SaveDialogFilter(ImageType type);
// The box for a write's code (name is the file written, whose suffix names the format of
// kTooLarge); empty for 0 and any code without a message.
QString SaveFailureMessage(int32_t code, int32_t bitsPerPixel, const QString& name);

// Writes a file through write, which is given the descriptor of a new, empty file in name's
// folder (made exclusively, never through a link, with a new file's mode; the file is never
// reopened by name); when write returns 0 that file takes the mode of the file it replaces,
// reaches the disk and is renamed over name, otherwise it is removed and name is left as it
// was. When name is a symbolic link, the file at the end of its links (existing or not) is
// the one written and replaced, and the link stays. Returns write's code, or kCantCreate
// when the new file cannot be made or renamed.
int32_t ReplaceFileWith(const QString& name, QRandomGenerator& random,
                        const std::function<int32_t(int descriptor)>& write);

// Whether the image window may close after the unsaved-changes question.
enum class LeaveAnswer { Close, Stay };

class SaveCommands {
public:
    // What AskNumber returns for an empty or cancelled answer.
    static constexpr int32_t kNoNumber = -32000;

    // Every part outlives the commands. refreshFilePane re-reads the file pane after a Save
    // As (it may be empty).
    SaveCommands(AppState& state, CommandHelpers& helpers, ImageEngine& engine,
                 ImageCommands& changes, std::function<void()> refreshFilePane = {},
                 const SaveRoutines& routines = SaveRoutines::Library());
    SaveCommands(const SaveCommands&) = delete;
    SaveCommands& operator=(const SaveCommands&) = delete;

    // The colour index a GIF is written with as transparent (negative: a plain GIF) and the
    // mode passed with it; both kept for the run, across windows.
    int32_t GifTransparentIndex() const { return gifTransparentIndex_; }
    int16_t GifSaveMode() const { return gifSaveMode_; }
    // For the command-line program: the next GIF is written so.
    void SetGifTransparency(int32_t index, int16_t mode) {
        gifTransparentIndex_ = index;
        gifSaveMode_ = mode;
    }

    // "Save": over CurrentImage's FileName, after the overwrite question when it exists.
    // Save and the Save As entries reset the change count only when the file was written.
    void Save();
    // "Save As BMP" ... "Save As WebP": SaveAsName(FileName, type), after the overwrite
    // question; then the file pane is refreshed. FileName is kept.
    void SaveAs(ImageType type);
    // "Save As Transparent GIF": the overwrite question, the interlace question, the index.
    void SaveAsTransparentGif();
    // "Save As...": the save-file dialog, preset to the image's folder and name (for an
    // archive member, its name in the file pane's folder) and to its type (JPG for a read-only
    // type). The name takes the chosen filter's type (NameForSaveType); then as a Save As
    // entry: the overwrite question, the write (a GIF a plain one, as "Save As GIF" writes
    // it), the file pane refreshed. Cancel does nothing; FileName is kept.
    void SaveAsDialog(bool showingMember);

    // Leaving the image window: with changes on a disk image, asks whether to save them.
    // Cancel stays; No closes; Yes saves over the file (no overwrite question) and closes,
    // but stays when the write failed or the quality prompt was left empty, so the changes
    // are not lost.
    LeaveAnswer AskToSaveChanges(bool showingMember);

    // Writes WorkImage to the name in the format of its suffix and shows the message of a
    // failure. The file at the name is replaced only by a whole file; a failed write leaves
    // it (or its absence) as it was and no other file behind.
    SaveOutcome SaveWorkImage(const QString& name);

    // An input box with the prompt, the caption "Vimo 2.0" and the default text: the text's
    // leading number (0 when none) rounded to a whole number, asked again after an error
    // box while it does not fit 32 bits; kNoNumber for an empty or cancelled answer.
    int32_t AskNumber(const QString& prompt, const QString& defaultText);
    // The JPEG quality prompt: asked until its number is 1 to 100; nullopt when left empty.
    std::optional<int32_t> AskQuality();

private:
    // The steps after the overwrite question of a Save As.
    void SaveAsChecked(const QString& name);
    // A Save As of the type under that name: the overwrite question, then the save.
    void SaveAsType(const QString& name, ImageType type);
    // exifBlock: the APP1 payload a JPEG carries, or empty.
    int32_t WriteFile(int descriptor, ImageType type, int32_t quality,
                      const std::vector<uint8_t>& exifBlock);

    AppState& state_;
    CommandHelpers& helpers_;
    ImageEngine& engine_;
    ImageCommands& changes_;
    std::function<void()> refreshFilePane_;
    SaveRoutines routines_;
    int32_t gifTransparentIndex_ = 0;
    int16_t gifSaveMode_ = 0;
};

} // namespace vimo
