/*
 * Runs the About box's animation and prepares what its window shows. Open() fixes the layout and
 * then blocks in the modal dialog, while timer ticks load one frame after another from disk. The
 * frame number lives in the shared state, so the animation resumes where it stopped at the next
 * opening, and -1 there ends it.
 */
#include "app/shell/about_box.h"

#include "core/ui.h"
#include "image/lib/imglib.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace vimo {

namespace {

// The label's "##0": the whole number, at least one digit.
QString FormatSpeed(int value) {
    return QString::number(value);
}

} // namespace

// The header is read first because the buffer must be allocated to the picture's size and depth
// before the pixels are loaded. Any failing step gives nullopt.
std::optional<QImage> LoadAnimationFrame(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    imglib::InfoRecordBmp info{};
    if (imglib::bmpinfo(name.constData(), &info) != imglib::kOk)
        return std::nullopt;
    imglib::ImageDescriptor image{};
    // A BMP stored top-down has a negative height, hence the absolute value.
    if (imglib::allocimage(&image, info.width, std::abs(info.height), info.bitsPerPixel) !=
        imglib::kOk) {
        imglib::freeimage(&image);
        return std::nullopt;
    }
    std::optional<QImage> picture;
    if (imglib::loadbmp(name.constData(), &image) == imglib::kOk) {
        QImage drawn(image.width, image.height, QImage::Format_RGB32);
        if (!drawn.isNull()) {
            // Gives the picture defined pixels before the frame is drawn onto it.
            drawn.fill(Qt::white);
            if (imglib::viewimage(&drawn, 0, 0, &image) == imglib::kOk)
                picture = std::move(drawn);
        }
    }
    imglib::freeimage(&image);
    return picture;
}

// Frame 7 gives "animate/vimo007.bmp". The folder is joined as it stands, so it must end in a
// slash.
QString AnimationFramePath(const QString& startFolder, int frame) {
    return startFolder + QStringLiteral("animate/vimo") +
           QStringLiteral("%1").arg(frame, 3, 10, QChar('0')) + QStringLiteral(".bmp");
}

AboutBox::AboutBox(AppState& state, Ui& ui, MainView& view, FrameLoader loader)
    : state_(state), ui_(ui), view_(view), loader_(std::move(loader)) {}

void AboutBox::Open() {
    if (state_.inCommand == 1)
        return;
    if (state_.animationFrame == -1 || state_.options.aboutAnimation != 1) {
        animationVisible_ = false;
        heightTwips_ = kShortHeightTwips;
    } else {
        animationVisible_ = true;
        SetSliderValue(1); // as a move of the slider: the delay goes back to 1 as well
        heightTwips_ = kTallHeightTwips;
    }
    labelSpeed_ = FormatSpeed(sliderValue_);
    // Blocks until the box closes, so everything the window shows is set before it.
    ui_.showModal(*this);
}

void AboutBox::Tick() {
    if (!shown() || state_.animationFrame == -1)
        return;
    std::optional<QImage> picture =
        loader_ ? loader_(AnimationFramePath(state_.startFolder, state_.animationFrame))
                : std::nullopt;
    if (!picture) {
        StopAnimation();
        return;
    }
    frame_ = std::move(*picture);
    // Advances only after a successful load; frame 59 is followed by 0.
    state_.animationFrame = state_.animationFrame >= kLastFrame ? 0 : state_.animationFrame + 1;
}

void AboutBox::StopAnimation() {
    animationVisible_ = false;
    state_.options.aboutAnimation = 0;
    view_.setOptionChecked(OptionItem::AboutAnimation, false);
    state_.animationFrame = -1;
}

void AboutBox::SetSliderValue(int value) {
    // Out-of-range values are pulled to the nearest end: 900 becomes 500, and 0 becomes 1.
    sliderValue_ = std::clamp(value, kSliderMin, kSliderMax);
    timerInterval_ = sliderValue_;
    labelSpeed_ = FormatSpeed(sliderValue_);
}

void AboutBox::Ok() {
    // Hidden first, so a tick that runs among the pending events finds the box not shown and does
    // nothing.
    Hide();
    ui_.pendingEvents();
}

} // namespace vimo
