#include "image/image_commands.h"

#include "core/twips.h"
#include "image/image_view.h"

#include <array>
#include <limits>

namespace vimo {

using imglib::ImageDescriptor;
using imglib::kOk;

namespace {

const QString kWarning =
    QStringLiteral("Warning! This action cannot be undone.  Do you still want to do this?");

// The large step is 10 and the small one 1. The caption should match min, where the slider starts,
// as ".01" matches 1 in gamma's hundredths.
SliderSetup Range(int16_t max, int16_t min, const QString& caption) {
    return SliderSetup{max, min, 10, 1, caption};
}

const SliderSetup kNoSlider{};

// UndoImage allocated anew when it is empty or of another size or depth than WorkImage.
// False when it cannot be had.
bool UndoSlotFitsWork(ImageEngine& engine) {
    const ImageDescriptor& work = engine.WorkImage();
    const ImageDescriptor& undo = engine.UndoImage();
    if (engine.SlotAllocated(Slot::Undo) == 1 && undo.width == work.width &&
        undo.height == work.height && undo.bitsPerPixel == work.bitsPerPixel)
        return true;
    return engine.AllocSlot(Slot::Undo, work.width, work.height, work.bitsPerPixel) == kOk;
}

// "Negative" with its undo copy in one pass over the pixels: negative writes UndoImage from
// WorkImage and the two slots trade places. negative's result is the source byte for byte but
// for the inverted colours, so this leaves both slots as copyimage into UndoImage and negative
// back into WorkImage would. False when UndoImage cannot be had.
bool NegativeKeepingUndo(ImageEngine& engine) {
    if (!UndoSlotFitsWork(engine))
        return false;
    if (imglib::negative(&engine.WorkImage(), &engine.UndoImage()) == kOk) {
        engine.SwapSlots(Slot::Work, Slot::Undo);
        return true;
    }
    // negative refuses before it writes anything: the two steps then do what they always did.
    if (imglib::copyimage(&engine.WorkImage(), &engine.UndoImage()) != kOk)
        return false;
    imglib::negative(&engine.UndoImage(), &engine.WorkImage());
    return true;
}

} // namespace

// The effect's number is the row index, and at() throws beyond the last row. Gamma has to stay in
// row 0, since the dialog model knows it by that number; the leading number of a row becomes the
// help context.
const AmountEntry& AmountEntryOf(AmountEffect effect) {
    static const std::array<AmountEntry, 6> entries{{
        {9, QStringLiteral("Gamma Correction"), Range(99, 1, QStringLiteral(".01")), kNoSlider},
        {10, QStringLiteral("Blurring"), Range(255, 1, QStringLiteral("1")), kNoSlider},
        {11, QStringLiteral("Brightness"), Range(255, 1, QStringLiteral("1")), kNoSlider},
        {15, QStringLiteral("Contrast"), Range(255, 1, QStringLiteral("1")),
         Range(255, 1, QStringLiteral("1"))},
        {13, QStringLiteral("Kodalith"), Range(255, 1, QStringLiteral("1")), kNoSlider},
        {14, QStringLiteral("Pixellize"), Range(63, 2, QStringLiteral("2")), kNoSlider},
    }};
    return entries.at(static_cast<size_t>(effect));
}

// For instance "a.bmp (640 x 480 x 24)", the last number being bits per pixel.
QString ImageCaption(const QString& name, const ImageInfo& image) {
    return name + QStringLiteral(" (") + QString::number(image.Width) + QStringLiteral(" x ") +
           QString::number(image.Height) + QStringLiteral(" x ") +
           QString::number(image.BitsPerPixel) + QLatin1Char(')');
}

// The resize model keeps a reference to the engine's image record, so the engine must outlive this
// object. The callbacks capture this, which ties them to its address.
ImageCommands::ImageCommands(AppState& state, CommandHelpers& helpers, ImageEngine& engine)
    : state_(state), helpers_(helpers), engine_(engine), amount_(helpers.ui()),
      resize_(state, helpers, engine.CurrentImage()) {
    amount_.onApply = [this] {
        // The amounts are read from the labels at each press. Only Contrast sets up the second
        // slider, so for the others its label may be left from an earlier use.
        const auto effect = static_cast<AmountEffect>(amount_.CurrentEffect());
        ApplyAmountEffect(effect, amount_.Amount(0),
                          effect == AmountEffect::Contrast ? amount_.Amount(1) : 0);
    };
    amount_.onUndo = [this] { UndoLastChange(true); };
}

bool ImageCommands::HasImage() {
    return engine_.SlotAllocated(Slot::Work) == 1;
}

bool ImageCommands::KeepForUndo() {
    undoIsWork_ = false;
    return UndoSlotFitsWork(engine_) &&
           imglib::copyimage(&engine_.WorkImage(), &engine_.UndoImage()) == kOk;
}

// The flag is kept even without a view, because UndoEntry tests it. It is separate from the
// dialog's "Undo" button, so using one leaves the other as it was.
void ImageCommands::SetUndoEntryEnabled(bool enabled) {
    undoEntryEnabled_ = enabled;
    if (view_)
        view_->SetUndoEntryEnabled(enabled);
}

void ImageCommands::RedrawAfterChange() {
    if (view_)
        view_->ViewWorkImage();
    SetUndoEntryEnabled(true);
    if (view_)
        view_->RefreshWindow();
}

void ImageCommands::CountChange() {
    // Saturates: a count that wrapped to 0 would let unsaved changes go without a question.
    if (changeCount_ < std::numeric_limits<int16_t>::max())
        ++changeCount_;
}

// Blocks until the dialog hides; the effect itself runs from onApply, possibly several times. Each
// press starts from the image the press before left, so two Brightness presses build on each other
// and "Undo" takes back only the last.
void ImageCommands::ShowAmountEntry(AmountEffect effect) {
    const AmountEntry& entry = AmountEntryOf(effect);
    state_.helpContext = entry.helpContext;
    amount_.ShowSlider(entry.title, static_cast<uint8_t>(effect), entry.first, entry.second);
}

bool ImageCommands::ChangeImage(
    const std::function<void(const ImageDescriptor*, ImageDescriptor*)>& effect) {
    return ChangeImageBy([&] {
        if (!KeepForUndo())
            return false;
        // The library's codes are not looked at: a failed effect leaves what it wrote.
        effect(&engine_.UndoImage(), &engine_.WorkImage());
        return true;
    });
}

bool ImageCommands::ChangeImageBy(const std::function<bool()>& change) {
    CommandGuard guard(state_);
    if (!guard.active() || !HasImage())
        return false;
    helpers_.BusyOn();
    const bool changed = change();
    if (changed) {
        RedrawAfterChange();
        CountChange();
    }
    helpers_.BusyOff();
    return changed;
}

void ImageCommands::ApplyAmountEffect(AmountEffect effect, double amount1, double amount2) {
    // Gamma takes the unrounded amount: 0.45 would become 0 here.
    const int32_t whole1 = RoundEven(amount1);
    const bool changed = ChangeImage([&](const ImageDescriptor* source, ImageDescriptor* result) {
        switch (effect) {
        case AmountEffect::Gamma:
            imglib::gammabrighten(amount1, source, result);
            break;
        case AmountEffect::Blur:
            imglib::blurthresh(whole1, source, result);
            break;
        case AmountEffect::Brightness:
            imglib::changebright(whole1, source, result);
            break;
        case AmountEffect::Contrast:
            imglib::expandcontrast(whole1, RoundEven(amount2), source, result);
            break;
        case AmountEffect::Kodalith:
            imglib::kodalith(whole1, source, result);
            break;
        case AmountEffect::Pixellize:
            imglib::pixellize(whole1, source, result);
            break;
        }
    });
    // ChangeImage has already enabled the undo entry; the dialog's own button is enabled here, and
    // only after a change went through.
    if (changed)
        amount_.SetUndoEnabled(true);
}

void ImageCommands::ApplyOneShot(OneShotEffect effect) {
    if (effect == OneShotEffect::Negative) {
        // The undo copy and the effect in one pass over the pixels.
        ChangeImageBy([this] {
            undoIsWork_ = false;
            return NegativeKeepingUndo(engine_);
        });
        return;
    }
    ChangeImage([effect](const ImageDescriptor* source, ImageDescriptor* result) {
        switch (effect) {
        case OneShotEffect::SharpenSlightly:
            imglib::sharpengentle(source, result);
            break;
        case OneShotEffect::Sharpen:
            imglib::sharpen(source, result);
            break;
        case OneShotEffect::RemoveNoise:
            imglib::removenoise(source, result);
            break;
        case OneShotEffect::Negative: // above, in one pass with its undo copy
            break;
        case OneShotEffect::Mirror:
            imglib::mirrorimage(source, result);
            break;
        case OneShotEffect::Flip:
            imglib::flipimage(source, result);
            break;
        }
    });
}

void ImageCommands::UndoEntry() {
    if (undoEntryEnabled_)
        UndoLastChange(false);
}

void ImageCommands::UndoLastChange(bool fromDialog) {
    // Undo does not hold the command flag itself (it has no pauses), but it must not change
    // the images under a command that is pausing.
    if (state_.inCommand == 1)
        return;
    const ImageDescriptor& work = engine_.WorkImage();
    const ImageDescriptor& undo = engine_.UndoImage();
    // An empty or mismatched undo slot (after a failed allocation) holds nothing to restore;
    // nor does one that stands for the image as it was opened.
    if (!undoIsWork_ && HasImage() && engine_.SlotAllocated(Slot::Undo) == 1 &&
        undo.width == work.width && undo.height == work.height &&
        undo.bitsPerPixel == work.bitsPerPixel)
        imglib::copyimage(&engine_.UndoImage(), &engine_.WorkImage());
    if (view_)
        view_->ViewWorkImage();
    // Just the control that was used goes off. The change count is not lowered, so an undone image
    // still counts as changed.
    if (fromDialog)
        amount_.SetUndoEnabled(false);
    else
        SetUndoEntryEnabled(false);
    if (view_)
        view_->RefreshWindow();
}

void ImageCommands::Resize() {
    state_.helpContext = kResizeHelpContext;
    helpers_.ui().showModal(resize_);
    // Ok leaves 0 and Cancel 1. The boxes keep their texts after hiding, so the accepted size is
    // read from them; the guard is taken in ResizeTo, after the dialog.
    if (state_.lastResult != 0)
        return;
    ResizeTo(resize_.Width(), resize_.Height());
}

bool ImageCommands::ResizeTo(int32_t width, int32_t height) {
    CommandGuard guard(state_);
    if (!guard.active() || !HasImage() || width <= 0 || height <= 0)
        return false;
    helpers_.BusyOn();
    ImageInfo& current = engine_.CurrentImage();
    // The scaled image is made beside the working one, so a failed allocation, or scaling
    // that cannot get its own memory, loses nothing.
    if (engine_.AllocSlot(Slot::EightBit, width, height, current.BitsPerPixel) != kOk ||
        imglib::resize(&engine_.WorkImage(), &engine_.EightBitImage()) != kOk) {
        engine_.FreeEightBitImage();
        helpers_.ShowError(
            QStringLiteral("Not enough memory to perform this operation right now."));
        return false;
    }
    // After the swap the EightBit slot holds the old picture, so freeing it releases the old
    // pixels. The record gets its new size only now, since a failure above must leave it matching
    // the old image.
    engine_.SwapSlots(Slot::Work, Slot::EightBit);
    engine_.FreeEightBitImage();
    undoIsWork_ = false;
    current.Width = width;
    current.Height = height;
    // Undo then restores the resized image (an undo slot that cannot be had is made anew by
    // the next change).
    if (engine_.AllocSlot(Slot::Undo, width, height, current.BitsPerPixel) == kOk)
        imglib::copyimage(&engine_.WorkImage(), &engine_.UndoImage());
    if (view_) {
        view_->SizeImageWindow();
        view_->SetSaveEntries();
        view_->DrawWorkImage(0, 0);
    }
    CountChange();
    if (view_)
        view_->SetCaption(ImageCaption(current.FileName, current));
    helpers_.BusyOff();
    return true;
}

bool ImageCommands::ConfirmIrreversible() {
    return helpers_.Box(BoxStyle::Warning, kWarning) == AnswerYes;
}

// Expects the EightBit slot to hold a finished 8-bit image of the current size, and frees that
// slot on success and failure alike.
bool ImageCommands::TakeEightBitImage(const QString& noMemory) {
    const ImageInfo& current = engine_.CurrentImage();
    // UndoImage first: when it fails, the working image is still the old one.
    if (engine_.AllocSlot(Slot::Undo, current.Width, current.Height, 8) != kOk) {
        engine_.FreeEightBitImage();
        helpers_.ShowError(noMemory);
        return false;
    }
    engine_.SwapSlots(Slot::Work, Slot::EightBit);
    // Undo gets the reduced picture too, so the earlier colours cannot come back; hence the
    // question both callers ask beforehand.
    imglib::copyimage(&engine_.WorkImage(), &engine_.UndoImage());
    undoIsWork_ = false;
    engine_.CurrentImage().BitsPerPixel = 8;
    engine_.FreeEightBitImage();
    return true;
}

bool ImageCommands::ReduceToGray() {
    // Asked before the guard is taken, so the command is not held while the box waits.
    if (!ConfirmIrreversible())
        return false;
    CommandGuard guard(state_);
    if (!guard.active() || !HasImage())
        return false;
    if (engine_.CurrentImage().BitsPerPixel <= 1) {
        helpers_.ShowError(QStringLiteral(
            "This action cannot be performed.  You are trying to reduce this to grayscale and "
            "this picture is already in that format."));
        return false;
    }
    helpers_.BusyOn();
    if (!engine_.MakeGrayCopy()) {
        engine_.FreeEightBitImage();
        helpers_.ShowError(
            QStringLiteral("An unknown error occurred while trying to convert to grayscale."));
        return false;
    }
    if (!TakeEightBitImage(
            QStringLiteral("You don't have enough free memory to perform this function.")))
        return false;
    RedrawAfterChange();
    CountChange();
    helpers_.BusyOff();
    return true;
}

bool ImageCommands::ReduceTo8Bit() {
    if (!ConfirmIrreversible())
        return false;
    CommandGuard guard(state_);
    if (!guard.active() || !HasImage())
        return false;
    helpers_.BusyOn();
    const int32_t bitsPerPixel = engine_.CurrentImage().BitsPerPixel;
    if (bitsPerPixel <= 8) {
        helpers_.ShowError(QStringLiteral("This action cannot be performed.  You are trying to "
                                          "reduce this to 8 bits/pixel and this picture's "
                                          "bits/pixel is ") +
                           QString::number(bitsPerPixel) + QLatin1Char('.'));
        return false;
    }
    if (!engine_.MakeEightBitCopy()) {
        engine_.FreeEightBitImage();
        helpers_.ShowError(QStringLiteral("Couldn't reduce the color on this image!"));
        return false;
    }
    if (!TakeEightBitImage(
            QStringLiteral("Not enough memory to perform this operation right now.")))
        return false;
    // Unlike the grayscale path, this one draws directly and leaves the undo entry's state alone.
    CountChange();
    if (view_)
        view_->DrawWorkImage(0, 0);
    helpers_.BusyOff();
    return true;
}

} // namespace vimo
