// The image commands that change the working image: effects, undo, resize and the colour
// reductions, over the scripted Ui and a fake window.

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/image_view.h"
#include "tests/support/scripted_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vimo {
namespace {

using imglib::ImageDescriptor;

// Records the window operations in order.
class FakeView : public ImageView {
public:
    void ViewWorkImage() override { calls << "view"; }
    void RefreshWindow() override { calls << "refresh"; }
    void DrawWorkImage(int32_t x, int32_t y) override {
        calls << QStringLiteral("draw %1,%2").arg(x).arg(y);
    }
    void SizeImageWindow() override { calls << "size"; }
    void SetSaveEntries() override { calls << "save entries"; }
    void SetCaption(const QString& caption) override { calls << "caption " + caption; }
    void SetUndoEntryEnabled(bool enabled) override { calls << (enabled ? "undo on" : "undo off"); }
    // Tests compare this whole list at once, so an extra, missing or reordered call fails them.
    // They clear it just before the step they watch.
    QStringList calls;
};

// An image's size, depth, palette and pixels, for comparisons.
struct Pixels {
    int32_t width, height, bitsPerPixel;
    // The rows one after another without stride padding, then the palette entries. Restore depends
    // on this layout.
    std::vector<uint8_t> bytes;
    // The vectors compare by length as well as content, so images whose palettes differ in size
    // are unequal.
    bool operator==(const Pixels&) const = default;
};

// A row is rounded up to whole bytes: 13 pixels at 4 bits are 52 bits, so 7 bytes, and at 1 bit
// they take 2. Unused bits in the last byte are still compared.
Pixels Snapshot(const ImageDescriptor& image) {
    Pixels p{image.width, image.height, image.bitsPerPixel, {}};
    // The bytes of each row that hold pixels; the padding to the stride is not compared.
    const size_t rowBytes = (size_t(image.width) * image.bitsPerPixel + 7) / 8;
    // With null pixels the loop does not run, and the snapshot holds just the palette bytes.
    for (int32_t y = 0; image.pixels && y < image.height; ++y) {
        const uint8_t* row = image.pixels + size_t(y) * image.stride;
        p.bytes.insert(p.bytes.end(), row, row + rowBytes);
    }
    const auto* palette = reinterpret_cast<const uint8_t*>(image.palette);
    p.bytes.insert(p.bytes.end(), palette, palette + sizeof(imglib::Rgb) * image.paletteSize);
    return p;
}

// Allocates an image holding a snapshot's pixels and palette.
void Restore(const Pixels& from, ImageDescriptor& image) {
    // The caller owns the new image and must release it with imglib::freeimage.
    imglib::allocimage(&image, from.width, from.height, from.bitsPerPixel);
    const size_t rowBytes = (size_t(from.width) * from.bitsPerPixel + 7) / 8;
    // The source rows are packed and the target rows are stride bytes apart. At 13 pixels and 4
    // bits, row 2 is read from byte 14 but written at twice the stride.
    for (int32_t y = 0; y < from.height; ++y)
        std::memcpy(image.pixels + size_t(y) * image.stride, from.bytes.data() + y * rowBytes,
                    rowBytes);
    // The length comes from the palette allocimage has just made, not from the snapshot, so this
    // relies on one depth giving the same palette size each time.
    std::memcpy(image.palette, from.bytes.data() + rowBytes * from.height,
                sizeof(imglib::Rgb) * image.paletteSize);
}

// A picture with every byte different along its rows, so each effect changes it.
void Paint(ImageDescriptor& image) {
    // x runs over bytes up to the stride, so padding is painted too. The cast keeps the low eight
    // bits: x = 2, y = 3 gives (74 + 273) ^ 6 = 349, stored as 93.
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.stride; ++x)
            image.pixels[size_t(y) * image.stride + x] = uint8_t((x * 37 + y * 91) ^ (x * y));
    // These values wrap in the same way: entry 16 becomes 16, 239, 80, because 16 * 17 = 272 and
    // 272 - 256 = 16.
    for (int32_t i = 0; i < image.paletteSize; ++i)
        image.palette[i] = {uint8_t(i * 17), uint8_t(255 - i), uint8_t(i * 5)};
}

// GoogleTest builds a new fixture for each test, so images, counts and recorded boxes do not carry
// over between tests. They do carry over between the rounds of a loop inside one test.
class ImageCommandsTest : public ::testing::Test {
protected:
    // A derived fixture passes its own routines here to make chosen library calls fail. The
    // default is the real library.
    explicit ImageCommandsTest(const ImageRoutines& routines = ImageRoutines::Library())
        : engine(helpers, routines) {}

    // The view is declared after commands, so it is handed over here, once both have been
    // constructed.
    void SetUp() override { commands.SetView(&view); }

    // An opened window's images: WorkImage painted, UndoImage a copy, as at opening.
    void Open(int32_t width, int32_t height, int32_t bitsPerPixel) {
        // AllocSlot returns 0 on success. A failed ASSERT returns from this helper alone, not from
        // the test that called it. Open may be called again within a test to start from a new
        // picture.
        ASSERT_EQ(engine.AllocSlot(Slot::Work, width, height, bitsPerPixel), 0);
        ASSERT_EQ(engine.AllocSlot(Slot::Undo, width, height, bitsPerPixel), 0);
        Paint(engine.WorkImage());
        // The source comes first and the target second, as in the effect routines.
        imglib::copyimage(&engine.WorkImage(), &engine.UndoImage());
        // The depth comes before the width and height in this initializer, unlike the argument
        // order of AllocSlot.
        engine.CurrentImage() = {QStringLiteral("/pics/CAT.BMP"), bitsPerPixel, width, height};
        // Each Open replaces this snapshot, so comparisons with original refer to the latest
        // opening.
        original = Snapshot(engine.WorkImage());
    }

    // What a routine makes of the original picture.
    Pixels Expected(const std::function<void(const ImageDescriptor*, ImageDescriptor*)>& routine,
                    const Pixels& from) {
        // The routine is run directly on separate images, so a command is checked against the
        // library's own result rather than stored pixels. The result has the source's size and
        // depth, so routines that change either, such as resize, cannot be checked this way.
        ImageDescriptor source{}, result{};
        Restore(from, source);
        imglib::allocimage(&result, from.width, from.height, from.bitsPerPixel);
        routine(&source, &result);
        Pixels p = Snapshot(result);
        imglib::freeimage(&source);
        imglib::freeimage(&result);
        return p;
    }

    // Work and Undo return copies, so a snapshot kept in a test stays as it was when later
    // commands change the images.
    Pixels Work() { return Snapshot(engine.WorkImage()); }
    Pixels Undo() { return Snapshot(engine.UndoImage()); }

    QStringList BoxTexts() const {
        QStringList texts;
        for (const RecordedBox& box : ui.boxes)
            texts << box.text;
        return texts;
    }

    // Declaration order is construction order here: helpers is built from state and ui, engine
    // from helpers, and commands from all three of state, helpers and engine. Moving a member up
    // could pass on an object that does not exist yet.
    ScriptedUi ui;
    AppState state;
    CommandHelpers helpers{state, ui};
    ImageEngine engine;
    ImageCommands commands{state, helpers, engine};
    FakeView view;
    Pixels original;
};

using Routine = std::function<void(const ImageDescriptor*, ImageDescriptor*)>;

// Pairs a command with the direct library call that must give the same pixels. The name appears
// just in the failure trace.
struct EffectCase {
    const char* name;
    std::function<void(ImageCommands&)> apply;
    Routine routine;
};

// Amounts are chosen to show how they reach the library: gamma passes its fraction unchanged,
// brightness 2.5 must arrive as the whole number 2, and contrast passes two amounts in order.
const EffectCase kEffects[] = {
    {"gamma", [](ImageCommands& c) { c.ApplyAmountEffect(AmountEffect::Gamma, 0.37); },
     [](auto s, auto r) { imglib::gammabrighten(0.37, s, r); }},
    {"blur", [](ImageCommands& c) { c.ApplyAmountEffect(AmountEffect::Blur, 40); },
     [](auto s, auto r) { imglib::blurthresh(40, s, r); }},
    {"brightness", [](ImageCommands& c) { c.ApplyAmountEffect(AmountEffect::Brightness, 2.5); },
     [](auto s, auto r) { imglib::changebright(2, s, r); }},
    {"contrast", [](ImageCommands& c) { c.ApplyAmountEffect(AmountEffect::Contrast, 30, 200); },
     [](auto s, auto r) { imglib::expandcontrast(30, 200, s, r); }},
    {"kodalith", [](ImageCommands& c) { c.ApplyAmountEffect(AmountEffect::Kodalith, 128); },
     [](auto s, auto r) { imglib::kodalith(128, s, r); }},
    {"pixellize", [](ImageCommands& c) { c.ApplyAmountEffect(AmountEffect::Pixellize, 3); },
     [](auto s, auto r) { imglib::pixellize(3, s, r); }},
    {"sharpen slightly", [](ImageCommands& c) { c.ApplyOneShot(OneShotEffect::SharpenSlightly); },
     [](auto s, auto r) { imglib::sharpengentle(s, r); }},
    {"sharpen", [](ImageCommands& c) { c.ApplyOneShot(OneShotEffect::Sharpen); },
     [](auto s, auto r) { imglib::sharpen(s, r); }},
    {"remove noise", [](ImageCommands& c) { c.ApplyOneShot(OneShotEffect::RemoveNoise); },
     [](auto s, auto r) { imglib::removenoise(s, r); }},
    {"negative", [](ImageCommands& c) { c.ApplyOneShot(OneShotEffect::Negative); },
     [](auto s, auto r) { imglib::negative(s, r); }},
    {"mirror", [](ImageCommands& c) { c.ApplyOneShot(OneShotEffect::Mirror); },
     [](auto s, auto r) { imglib::mirrorimage(s, r); }},
    {"flip", [](ImageCommands& c) { c.ApplyOneShot(OneShotEffect::Flip); },
     [](auto s, auto r) { imglib::flipimage(s, r); }},
};

// Twelve effects at four depths make 48 rounds on one fixture, so each round has to put back what
// the previous one left.
TEST_F(ImageCommandsTest, EachEffectChangesTheImageAndUndoRestoresIt) {
    for (const int bits : {1, 4, 8, 24}) {
        for (const EffectCase& effect : kEffects) {
            SCOPED_TRACE(std::string(effect.name) + " at " + std::to_string(bits));
            Open(13, 9, bits);
            // Undo does not lower the count, so without this reset the second round would end at 2
            // instead of 1.
            commands.ResetChangeCount();
            commands.amountDialog().SetUndoEnabled(false);
            commands.UndoLastChange(false);
            // Cleared after the resets above, so that whatever they record stays out of the exact
            // list compared below.
            view.calls.clear();

            effect.apply(commands);
            EXPECT_EQ(Work(), Expected(effect.routine, original));
            // The undo image must hold the picture from before the effect, as that is what the
            // entry brings back.
            EXPECT_EQ(Undo(), original);
            EXPECT_EQ(commands.ChangeCount(), 1);
            EXPECT_TRUE(commands.UndoEntryEnabled());
            EXPECT_EQ(view.calls, (QStringList{"view", "undo on", "refresh"}));
            // The busy state and the command flag must both be released at the end. A flag left at
            // 1 would make the next command do nothing.
            EXPECT_FALSE(ui.busyOn);
            EXPECT_EQ(state.inCommand, 0);

            commands.UndoEntry();
            EXPECT_EQ(Work(), original);
            EXPECT_FALSE(commands.UndoEntryEnabled());
            EXPECT_EQ(commands.ChangeCount(), 1); // Undo leaves the count
        }
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// No picture is opened and no script is queued, because the entries are tested just for how they
// set up the dialog, not for applying anything.
TEST_F(ImageCommandsTest, AmountEntriesSetHelpAndShowTheirSliders) {
    const struct {
        void (ImageCommands::*entry)();
        int16_t help;
        const char* title;
        uint8_t effect;
        // The maximum is listed before the minimum, and both must follow that order in each row.
        int16_t max, min;
        const char* label;
        bool second;
    } cases[] = {
        {&ImageCommands::GammaCorrection, 9, "Gamma Correction", 0, 99, 1, ".01", false},
        {&ImageCommands::Blur, 10, "Blurring", 1, 255, 1, "1", false},
        {&ImageCommands::Brightness, 11, "Brightness", 2, 255, 1, "1", false},
        {&ImageCommands::Contrast, 15, "Contrast", 3, 255, 1, "1", true},
        {&ImageCommands::Kodalith, 13, "Kodalith", 4, 255, 1, "1", false},
        {&ImageCommands::Pixellize, 14, "Pixellize", 5, 63, 2, "2", false},
    };
    FormAmountModel& dialog = commands.amountDialog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        (commands.*c.entry)();
        EXPECT_EQ(state.helpContext, c.help);
        EXPECT_EQ(dialog.caption(), c.title);
        EXPECT_EQ(dialog.CurrentEffect(), c.effect);
        const AmountSlider& slider = dialog.slider(0);
        EXPECT_EQ(slider.max, c.max);
        EXPECT_EQ(slider.min, c.min);
        // Sliders start at their minimum, so the label read below is the minimum's text. Gamma
        // counts in hundredths, so its value 1 reads as .01, while Pixellize starts at 2.
        EXPECT_EQ(slider.value, c.min);
        EXPECT_EQ(slider.largeChange, 10);
        EXPECT_EQ(slider.smallChange, 1);
        EXPECT_EQ(dialog.labelAmount(0), c.label);
        // Contrast alone needs a second amount, so the other entries must hide the second slider,
        // even when the dialog was last used with it.
        EXPECT_EQ(dialog.slider(1).visible, c.second);
        if (c.second) {
            EXPECT_EQ(dialog.labelAmount(1), "1");
            EXPECT_EQ(dialog.slider(1).max, 255);
        }
    }
    EXPECT_EQ(ui.shownDialogs.size(), 6);
}

TEST_F(ImageCommandsTest, ApplyReadsTheLabels) {
    Open(10, 6, 24);
    // Gamma untouched passes 0.01; Contrast passes both labels.
    ui.dialogScripts.push_back([](DialogModel& d) { static_cast<FormAmountModel&>(d).Apply(); });
    // The script must be queued before the entry is called, since it acts on the dialog while the
    // entry is showing it. Its static_cast is unchecked, so the queued script has to match the
    // dialog that the next command opens.
    commands.GammaCorrection();
    EXPECT_EQ(Work(),
              Expected([](auto s, auto r) { imglib::gammabrighten(0.01, s, r); }, original));

    // Opened afresh because gamma has already changed the first picture, and Expected must start
    // from the same pixels as the command.
    Open(10, 6, 24);
    ui.dialogScripts.push_back([](DialogModel& d) {
        auto& dialog = static_cast<FormAmountModel&>(d);
        // Slider 0 supplies the first contrast amount and slider 1 the second, so 40 and 180 must
        // reach expandcontrast in that order.
        dialog.SetSliderValue(0, 40);
        dialog.SetSliderValue(1, 180);
        dialog.Apply();
    });
    commands.Contrast();
    EXPECT_EQ(Work(),
              Expected([](auto s, auto r) { imglib::expandcontrast(40, 180, s, r); }, original));
}

TEST_F(ImageCommandsTest, ApplyTwiceThenDialogUndoShowsOneApplication) {
    Open(12, 8, 8);
    ui.dialogScripts.push_back([&](DialogModel& d) {
        auto& dialog = static_cast<FormAmountModel&>(d);
        EXPECT_FALSE(dialog.undoEnabled());
        dialog.SetSliderValue(0, 60);
        dialog.Apply();
        dialog.Apply();
        EXPECT_TRUE(dialog.undoEnabled());
        // One undo step is kept: the picture goes from the original to brightened once, then
        // twice, and Undo returns to brightened once, not to the original.
        dialog.Undo();
        EXPECT_FALSE(dialog.undoEnabled());
        dialog.Done();
    });
    commands.Brightness();
    EXPECT_EQ(Work(), Expected([](auto s, auto r) { imglib::changebright(60, s, r); }, original));
    // Both applications count, and the dialog's Undo takes nothing off.
    EXPECT_EQ(commands.ChangeCount(), 2);
    // The dialog's Undo leaves the entry enabled; the entry then changes nothing visible.
    EXPECT_TRUE(commands.UndoEntryEnabled());
    const Pixels once = Work();
    commands.UndoEntry();
    EXPECT_EQ(Work(), once);
    EXPECT_FALSE(commands.UndoEntryEnabled());
}

TEST_F(ImageCommandsTest, EntryUndoLeavesTheDialogButtonEnabled) {
    Open(12, 8, 24);
    ui.dialogScripts.push_back([](DialogModel& d) { static_cast<FormAmountModel&>(d).Apply(); });
    commands.Kodalith();
    commands.UndoEntry();
    EXPECT_EQ(Work(), original);
    // The dialog's button and the menu entry keep separate enabled states, so using one undo does
    // not switch off the other.
    EXPECT_TRUE(commands.amountDialog().undoEnabled());
    EXPECT_EQ(commands.ChangeCount(), 1); // leaving still asks to save
    view.calls.clear();
    commands.UndoEntry(); // disabled now: nothing happens
    EXPECT_TRUE(view.calls.isEmpty());
}

TEST_F(ImageCommandsTest, NothingChangesWhileAnotherCommandRuns) {
    Open(12, 8, 24);
    // A real change comes first so that there is something to undo. Otherwise the blocked undo
    // calls below would leave the same pixels whether they ran or not.
    commands.ApplyOneShot(OneShotEffect::Negative);
    const Pixels changed = Work();
    // Stands for a command still in progress. Effects, undo and resize must all see it and return
    // without touching the picture or the count.
    state.inCommand = 1;
    commands.ApplyOneShot(OneShotEffect::Mirror);
    commands.ApplyAmountEffect(AmountEffect::Blur, 9);
    commands.UndoEntry();
    commands.UndoLastChange(true);
    EXPECT_FALSE(commands.ResizeTo(5, 5));
    EXPECT_EQ(Work(), changed);
    EXPECT_EQ(commands.ChangeCount(), 1);
    EXPECT_EQ(state.inCommand, 1); // the running command's flag is left alone
}

TEST_F(ImageCommandsTest, ResizeScalesAndShowsTheFullPathInTheCaption) {
    Open(640, 480, 8);
    commands.ApplyAmountEffect(AmountEffect::Blur, 20);
    const Pixels blurred = Work();
    view.calls.clear();
    ui.dialogScripts.push_back([](DialogModel& d) {
        auto& dialog = static_cast<FormResizeModel&>(d);
        // The width alone is typed. With proportions kept, the height follows as 480 * 320 / 640 =
        // 240.
        dialog.setTextRwidth(QStringLiteral("320"));
        dialog.Ok();
    });
    commands.Resize();
    EXPECT_EQ(state.helpContext, 16);
    EXPECT_EQ(ui.shownDialogs.last(), "formResize");
    EXPECT_EQ(engine.CurrentImage().Width, 320);
    EXPECT_EQ(engine.CurrentImage().Height, 240);
    // Resize after a Blur keeps the blur.
    ImageDescriptor expected{};
    // The target size is set by allocating the image before the call, and resize then scales the
    // source to fill it.
    imglib::allocimage(&expected, 320, 240, 8);
    Pixels scaled;
    {
        ImageDescriptor source{};
        Restore(blurred, source);
        imglib::resize(&source, &expected);
        scaled = Snapshot(expected);
        imglib::freeimage(&source);
        imglib::freeimage(&expected);
    }
    EXPECT_EQ(Work(), scaled);
    // The undo image must take the new size and pixels too, which is why the undo below shows no
    // difference.
    EXPECT_EQ(Undo(), scaled);
    EXPECT_EQ(commands.ChangeCount(), 2);
    // The caption must come last and carry the new size, as width, height and depth after the
    // path.
    EXPECT_EQ(view.calls, (QStringList{"size", "save entries", "draw 0,0",
                                       "caption /pics/CAT.BMP (320 x 240 x 8)"}));
    EXPECT_FALSE(ui.busyOn);
    // Undo after a resize changes nothing visible.
    commands.UndoEntry();
    EXPECT_EQ(Work(), scaled);
}

TEST_F(ImageCommandsTest, ResizeKeepsTheDialogBetweenUsesAndStopsOnCancel) {
    Open(100, 3, 24);
    ui.dialogScripts.push_back([](DialogModel& d) {
        auto& dialog = static_cast<FormResizeModel&>(d);
        // Turned off before the sizes are set, so that the height does not follow the width. 50 x
        // 7 does not match the proportions of 100 x 3, which shows that both texts were used as
        // typed.
        dialog.setCheckboxProportional(false);
        dialog.setTextRwidth(QStringLiteral("50"));
        dialog.setTextRHeight(QStringLiteral("7"));
        dialog.Ok();
    });
    commands.Resize();
    EXPECT_EQ(engine.CurrentImage().Width, 50);
    EXPECT_EQ(engine.CurrentImage().Height, 7);

    // Starts false so that the test also fails if the second script never runs.
    bool keptState = false;
    ui.dialogScripts.push_back([&](DialogModel& d) {
        auto& dialog = static_cast<FormResizeModel&>(d);
        keptState = !dialog.checkboxProportional() && dialog.textRwidth() == "50" &&
                    dialog.textRHeight() == "7";
        dialog.Cancel();
    });
    const Pixels before = Work();
    view.calls.clear();
    commands.Resize();
    EXPECT_TRUE(keptState);
    EXPECT_EQ(Work(), before);
    EXPECT_TRUE(view.calls.isEmpty());
    // The one change counted is the first resize. Cancel adds none.
    EXPECT_EQ(commands.ChangeCount(), 1);
}

// The reductions' boxes.
const QString kWarning =
    QStringLiteral("Warning! This action cannot be undone.  Do you still want to do this?");
const QString kAlreadyGray =
    QStringLiteral("This action cannot be performed.  You are trying to reduce this to "
                   "grayscale and this picture is already in that format.");
// The depth is the picture's current one, so NotAbove8(4) ends in "bits/pixel is 4.".
QString NotAbove8(int bits) {
    return QStringLiteral("This action cannot be performed.  You are trying to reduce this to 8 "
                          "bits/pixel and this picture's bits/pixel is ") +
           QString::number(bits) + ".";
}

TEST_F(ImageCommandsTest, ReductionsOnEachDepth) {
    const struct {
        bool gray;
        int bits;
        // Tested just for null. The expected text is chosen from gray and bits, so the words here
        // serve as labels for the reader.
        const char* refusal; // nullptr: reduced
    } cases[] = {
        {true, 1, "gray"},  {true, 4, nullptr}, {true, 8, nullptr}, {true, 24, nullptr},
        {false, 1, "8bit"}, {false, 4, "8bit"}, {false, 8, "8bit"}, {false, 24, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gray ? "gray " : "8-bit ") + std::to_string(c.bits));
        Open(21, 11, c.bits);
        commands.ResetChangeCount();
        commands.UndoLastChange(false);
        ui.boxes.clear();
        view.calls.clear();
        // Assigned rather than appended, so an answer left over from an earlier case cannot be
        // used in this one.
        ui.answers = {AnswerYes};

        const bool reduced = c.gray ? commands.ReduceToGray() : commands.ReduceTo8Bit();
        // The warning comes first even for a picture that will be refused, so a refusal shows two
        // boxes and a success one.
        EXPECT_EQ(ui.boxes.at(0).style, BoxStyle::Warning);
        EXPECT_EQ(ui.boxes.at(0).text, kWarning);
        EXPECT_EQ(ui.boxes.at(0).caption, "Vimo 2.0");
        EXPECT_EQ(state.inCommand, 0);
        EXPECT_FALSE(ui.busyOn);
        if (c.refusal) {
            EXPECT_FALSE(reduced);
            EXPECT_EQ(ui.boxes.size(), 2u);
            EXPECT_EQ(ui.boxes.back().style, BoxStyle::Error);
            EXPECT_EQ(ui.boxes.back().text, c.gray ? kAlreadyGray : NotAbove8(c.bits));
            EXPECT_EQ(Work(), original);
            EXPECT_EQ(engine.CurrentImage().BitsPerPixel, c.bits);
            EXPECT_EQ(commands.ChangeCount(), 0);
            continue;
        }
        EXPECT_TRUE(reduced);
        EXPECT_EQ(ui.boxes.size(), 1u);
        // Both reductions end at 8 bits, so a 4-bit picture turned gray gains depth: its record
        // goes from 4 to 8.
        EXPECT_EQ(engine.CurrentImage().BitsPerPixel, 8);
        EXPECT_EQ(engine.WorkImage().bitsPerPixel, 8);
        // Both images hold the reduced picture, so the old colours cannot come back through undo,
        // as the warning says.
        EXPECT_EQ(Undo(), Work());
        // The reduction's 8-bit working slot must be released by the time the command returns. 0
        // means that it holds no image.
        EXPECT_EQ(engine.SlotAllocated(Slot::EightBit), 0);
        EXPECT_EQ(commands.ChangeCount(), 1);
        // Grayscale redraws as after a change (Undo entry on); 8-bit draws and leaves it.
        const QStringList drawn =
            c.gray ? QStringList{"view", "undo on", "refresh"} : QStringList{"draw 0,0"};
        EXPECT_EQ(view.calls, drawn);
        EXPECT_EQ(commands.UndoEntryEnabled(), c.gray);
    }
}

TEST_F(ImageCommandsTest, SecondEightBitReductionNamesTheNewDepth) {
    Open(16, 16, 24);
    // Two answers are needed because the second call also asks its question before it finds that
    // the depth is already 8.
    ui.answers = {AnswerYes, AnswerYes};
    EXPECT_TRUE(commands.ReduceTo8Bit());
    EXPECT_FALSE(commands.ReduceTo8Bit());
    EXPECT_EQ(BoxTexts(), (QStringList{kWarning, kWarning, NotAbove8(8)}));
}

TEST_F(ImageCommandsTest, NoToTheWarningLeavesEverything) {
    Open(16, 16, 24);
    ui.answers = {AnswerNo, AnswerNo};
    EXPECT_FALSE(commands.ReduceTo8Bit());
    EXPECT_FALSE(commands.ReduceToGray());
    // After No there is no further box, so declining is not reported as an error.
    EXPECT_EQ(BoxTexts(), (QStringList{kWarning, kWarning}));
    EXPECT_EQ(Work(), original);
    EXPECT_EQ(engine.CurrentImage().BitsPerPixel, 24);
    EXPECT_TRUE(view.calls.isEmpty());
}

TEST_F(ImageCommandsTest, ChangeCountCountsEveryChangeAndResets) {
    Open(16, 16, 24);
    commands.ApplyOneShot(OneShotEffect::Flip);
    commands.ApplyAmountEffect(AmountEffect::Pixellize, 4);
    EXPECT_TRUE(commands.ResizeTo(8, 8));
    ui.answers = {AnswerYes, AnswerYes};
    commands.ReduceToGray();
    commands.UndoEntry();
    // Flip, Pixellize, the resize and the grayscale reduction make four. The undo neither adds to
    // the count nor lowers it.
    EXPECT_EQ(commands.ChangeCount(), 4);
    commands.ResetChangeCount();
    EXPECT_EQ(commands.ChangeCount(), 0);
}

// allocimage failing for requests of one depth once a number of them has been granted.
int32_t gFailBits = 0;
// How many more requests at the failing depth will be granted.
int gGranted = 0;
int32_t FailingAlloc(ImageDescriptor* image, int32_t width, int32_t height, int32_t bits) {
    // The counter drops just for requests at the chosen depth, since the first test
    // short-circuits. With 1 granted, the first such request passes and leaves 0, and the second
    // fails. A gFailBits of 0 matches no depth used here, so it turns the failures off.
    if (bits == gFailBits && gGranted-- <= 0)
        return imglib::kNoMemory;
    return imglib::allocimage(image, width, height, bits);
}
ImageRoutines FailingRoutines() {
    ImageRoutines routines;
    // Just the allocation is replaced. The other routines keep their default values, so the rest
    // of a command runs as usual.
    routines.allocimage = FailingAlloc;
    return routines;
}

class FailingAllocTest : public ImageCommandsTest {
protected:
    FailingAllocTest() : ImageCommandsTest(FailingRoutines()) {}
    // The globals outlive the fixture, so failures must be switched off for later tests. gGranted
    // can stay as it is, because it is not read while gFailBits matches nothing.
    void TearDown() override { gFailBits = 0; }
};

TEST_F(FailingAllocTest, AFailedReductionKeepsTheWorkingImage) {
    const struct {
        bool gray;
        int granted; // 0: the 8-bit copy fails; 1: the undo image fails
        const char* message;
    } cases[] = {
        {true, 0, "An unknown error occurred while trying to convert to grayscale."},
        {true, 1, "You don't have enough free memory to perform this function."},
        {false, 0, "Couldn't reduce the color on this image!"},
        {false, 1, "Not enough memory to perform this operation right now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        gFailBits = 0;
        Open(16, 16, 24);
        commands.ResetChangeCount();
        ui.boxes.clear();
        ui.answers = {AnswerYes};
        // Set after Open, so the failures are confined to the reduction's own requests for 8-bit
        // images.
        gFailBits = 8;
        gGranted = c.granted;
        EXPECT_FALSE(c.gray ? commands.ReduceToGray() : commands.ReduceTo8Bit());
        ASSERT_EQ(ui.boxes.size(), 2u);
        EXPECT_EQ(ui.boxes.back().style, BoxStyle::Error);
        EXPECT_EQ(ui.boxes.back().text, c.message);
        // This must hold for both values of granted: even when the 8-bit copy succeeds, the
        // working image may not be replaced before the undo image has been obtained.
        EXPECT_EQ(Work(), original);
        EXPECT_EQ(engine.CurrentImage().BitsPerPixel, 24);
        EXPECT_EQ(engine.SlotAllocated(Slot::EightBit), 0);
        EXPECT_EQ(commands.ChangeCount(), 0);
        EXPECT_EQ(state.inCommand, 0);
        EXPECT_FALSE(ui.busyOn);

        // The next change makes a new undo image and can be undone.
        gFailBits = 0;
        commands.ApplyOneShot(OneShotEffect::Negative);
        EXPECT_EQ(Undo(), original);
        commands.UndoEntry();
        EXPECT_EQ(Work(), original);
    }
}

TEST_F(FailingAllocTest, AFailedResizeKeepsTheImage) {
    Open(40, 30, 24);
    // The picture is already open, so with nothing granted the resize's first request for a 24-bit
    // image is the one that fails.
    gFailBits = 24;
    gGranted = 0;
    view.calls.clear();
    EXPECT_FALSE(commands.ResizeTo(80, 60));
    EXPECT_EQ(BoxTexts(), QStringList{"Not enough memory to perform this operation right now."});
    EXPECT_EQ(Work(), original);
    EXPECT_EQ(engine.CurrentImage().Width, 40);
    EXPECT_EQ(commands.ChangeCount(), 0);
    // The window must not be resized, redrawn or given a new caption for a picture that did not
    // change.
    EXPECT_TRUE(view.calls.isEmpty());
    EXPECT_EQ(state.inCommand, 0);
}

// The address space this process holds now (VmSize), in bytes; 0 when it cannot be read.
rlim_t AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The text after the seven-character prefix is a count in kB. stoull skips the leading blanks
    // and stops at the unit, so a line with 5000 kB gives 5000 * 1024 = 5,120,000 bytes.
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// A resize whose scaling cannot get its memory, under a real address-space limit in a child
// process: the new 80 MB picture can be had, the scaling's tables for 20,000,000 rows cannot.
TEST_F(ImageCommandsTest, AResizeWhoseScalingRunsOutOfMemoryKeepsThePicture) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    Open(13, 7, 24);
    // Measured after Open and just before the fork, so it already includes the pictures that the
    // child inherits.
    const rlim_t inUse = AddressSpaceInUse();
    ASSERT_GT(inUse, 0u);
    view.calls.clear();
    // The limit is set in a child because it covers the whole process and lowers the hard limit
    // too, which an ordinary process cannot raise again. It ends with the child, and the other
    // tests keep their memory.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Allows 200 * 1,048,576 = 209,715,200 bytes more. A row of one 24-bit pixel padded to 4
        // bytes makes 80,000,000 bytes for the picture, which leaves about 130 MB for everything
        // else.
        const rlim_t cap = inUse + (rlim_t{200} << 20);
        const rlimit limit{cap, cap};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(255);
        // Expectations that fail in the child would not reach the parent's test result, so each
        // check sets its own bit and the sum becomes the exit code: 5 means that checks 1 and 4
        // both failed. All bits together make 63, so 255 stays distinct.
        int faults = 0;
        try {
            if (commands.ResizeTo(1, 20000000))
                faults |= 1;
            if (BoxTexts() != QStringList{"Not enough memory to perform this operation right now."})
                faults |= 2;
            if (engine.CurrentImage().Width != 13 || engine.CurrentImage().Height != 7 ||
                commands.ChangeCount() != 0)
                faults |= 4;
            if (engine.SlotAllocated(Slot::EightBit) != 0 || state.inCommand != 0 || ui.busyOn ||
                !view.calls.isEmpty())
                faults |= 8;
            // Work copies the picture, so this check also needs memory under the limit. If a huge
            // picture had been left in place, the copy could throw instead of comparing unequal.
            if (!(Work() == original))
                faults |= 16;
        } catch (...) {
            faults |= 32; // the picture left behind cannot even be copied
        }
        ::_exit(faults);
    }
    int status = 0;
    // The parent waits for this child and first makes sure that it exited by itself. A child
    // killed by a signal has no exit code to read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1 reported done, 2 not the memory message, 4 size or change count changed, 8 state left
    // behind or the window redrawn, 16 or 32 the picture replaced; 255 no limit could be set.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace vimo
