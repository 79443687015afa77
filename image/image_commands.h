#pragma once
// The commands of the image window that change the working image: the twelve effects, Undo,
// Resize and the two colour reductions, with the change count and the two undo controls'
// states. Each change keeps the image before it in UndoImage (one level); Resize and the
// reductions leave UndoImage equal to the result.

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/form_amount_model.h"
#include "image/form_resize_model.h"
#include "image/image_engine.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace vimo {

class ImageView;

// The effects that take an amount, by their effect number.
enum class AmountEffect : uint8_t {
    Gamma = 0,
    Blur = 1,
    Brightness = 2,
    Contrast = 3,
    Kodalith = 4,
    Pixellize = 5,
};

// The effects that apply at once.
enum class OneShotEffect { SharpenSlightly, Sharpen, RemoveNoise, Negative, Mirror, Flip };

// What an amount entry sets before it shows the dialog.
struct AmountEntry {
    int16_t helpContext;
    QString title;
    SliderSetup first;
    SliderSetup second; // max -1: one slider
};
const AmountEntry& AmountEntryOf(AmountEffect effect);

// "NAME (W x H x BITS)": the image window's caption for a name and an image.
QString ImageCaption(const QString& name, const ImageInfo& image);

class ImageCommands {
public:
    static constexpr int16_t kResizeHelpContext = 16;

    ImageCommands(AppState& state, CommandHelpers& helpers, ImageEngine& engine);
    ImageCommands(const ImageCommands&) = delete;
    ImageCommands& operator=(const ImageCommands&) = delete;

    // The window that shows the working image, or nullptr; it outlives its use here.
    void SetView(ImageView* view) { view_ = view; }

    FormAmountModel& amountDialog() { return amount_; }
    FormResizeModel& resizeDialog() { return resize_; }

    // Changes since the window opened or was last saved; Undo leaves it.
    int16_t ChangeCount() const { return changeCount_; }
    // For opening the window and for every save.
    void ResetChangeCount() { changeCount_ = 0; }
    // The "Undo" entry of the "Edit" submenu: disabled at first, kept between windows.
    bool UndoEntryEnabled() const { return undoEntryEnabled_; }

    // The six entries with an amount: set helpContext and show formAmount for the effect.
    void ShowAmountEntry(AmountEffect effect);
    void GammaCorrection() { ShowAmountEntry(AmountEffect::Gamma); }
    void Blur() { ShowAmountEntry(AmountEffect::Blur); }
    void Brightness() { ShowAmountEntry(AmountEffect::Brightness); }
    void Contrast() { ShowAmountEntry(AmountEffect::Contrast); }
    void Kodalith() { ShowAmountEntry(AmountEffect::Kodalith); }
    void Pixellize() { ShowAmountEntry(AmountEffect::Pixellize); }

    // One change by an amount effect (the dialog's "Apply" with its labels' amounts; also the
    // command-line program's step): the working image kept for undo, the effect applied to
    // it, the window redrawn, the change counted, the dialog's "Undo" enabled. Whole amounts
    // are rounded, halves to even. Nothing happens while another command runs or without an
    // image.
    void ApplyAmountEffect(AmountEffect effect, double amount1, double amount2 = 0);
    // The six entries that apply at once.
    void ApplyOneShot(OneShotEffect effect);

    // For a freshly opened image: UndoImage counts as a copy of WorkImage without being
    // one, so an Undo before the first change leaves the image as it is. The first change
    // copies WorkImage into UndoImage anyway, so the open saves a whole copy.
    void TakeWorkAsUndo() { undoIsWork_ = true; }

    // The "Undo" entry (only while enabled) and the dialog's "Undo" button.
    void UndoEntry();
    // Restores the working image from UndoImage; disables the button (fromDialog) or the
    // entry. Nothing happens while another command runs.
    void UndoLastChange(bool fromDialog);

    // "Resize": helpContext 16, formResize, then ResizeTo the boxes' size.
    void Resize();
    // The scaling of "Resize" after the dialog's OK: the caption then shows the image's
    // FileName (a disk image's full path). False when nothing was changed.
    bool ResizeTo(int32_t width, int32_t height);

    // "8-bit color" and "Grayscale" of the "Reduce Color" submenu: the warning box, then the
    // reduction. True when the image was reduced.
    bool ReduceTo8Bit();
    bool ReduceToGray();

    // The window's part after a change: WorkImage drawn at 0, 0, "Undo" enabled, refresh.
    void RedrawAfterChange();

private:
    // One change of the working image under the command guard: the image kept for undo,
    // effect(source, result) run from UndoImage into WorkImage, the window redrawn and the
    // change counted. False when nothing was changed.
    bool ChangeImage(const std::function<void(const imglib::ImageDescriptor*,
                                              imglib::ImageDescriptor*)>& effect);
    // The steps around any change: the command guard, the busy pointer, and after a change
    // (change() true) the redraw and the count.
    bool ChangeImageBy(const std::function<bool()>& change);
    bool HasImage();
    // copyimage from WorkImage into UndoImage; UndoImage is allocated anew when it is
    // empty or of another size or depth. False when it cannot be had.
    bool KeepForUndo();
    // After the image was changed: redraw, count.
    void CountChange();
    bool ConfirmIrreversible();
    // Puts EightBitImage in WorkImage's place with an equal UndoImage; the old work image is
    // kept when UndoImage cannot be allocated. False after showing noMemory.
    bool TakeEightBitImage(const QString& noMemory);
    void SetUndoEntryEnabled(bool enabled);

    AppState& state_;
    CommandHelpers& helpers_;
    ImageEngine& engine_;
    ImageView* view_ = nullptr;
    FormAmountModel amount_;
    FormResizeModel resize_;
    int16_t changeCount_ = 0;
    bool undoEntryEnabled_ = false;
    bool undoIsWork_ = false;
};

} // namespace vimo
