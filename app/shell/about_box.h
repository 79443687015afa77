#pragma once
// formAbout as a model: the About box with its animation. The window stays loaded for the run
// and is hidden between openings; its timer ticks whether or not it is shown, and a tick shows
// the next frame only while it is. A frame that cannot be loaded stops the animation for the
// rest of the run (animationFrame -1) and turns the About Box Animation option off.
//
// A tick does not test inCommand, so it touches nothing a command holds: frames are loaded
// into the box's own image, never into the image engine's slots.

#include "app/shell/main_view.h"
#include "core/app_state.h"
#include "core/dialog_model.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace vimo {

class Ui;

// A frame file read into a picture, or nullopt when it is missing or damaged.
using FrameLoader = std::function<std::optional<QImage>(const QString& path)>;

// Reads a BMP frame with the program's own BMP reader into a picture of its size.
std::optional<QImage> LoadAnimationFrame(const QString& path);

// The file of frame `frame`: startFolder + "animate/vimo" + three digits + ".bmp".
QString AnimationFramePath(const QString& startFolder, int frame);

class AboutBox : public DialogModel {
public:
    static constexpr int kWidthTwips = 6765;
    static constexpr int kShortHeightTwips = 4830; // without the animation
    static constexpr int kTallHeightTwips = 7005;  // with it
    static constexpr int kLastFrame = 59;
    // The slider's range, milliseconds between frames.
    static constexpr int kSliderMin = 1;
    static constexpr int kSliderMax = 500;

    // state, ui and view outlive the box.
    AboutBox(AppState& state, Ui& ui, MainView& view, FrameLoader loader = LoadAnimationFrame);

    QString formName() const override { return QStringLiteral("formAbout"); }
    QString caption() const { return QStringLiteral("About Vimo 2.0"); }

    // "About": unless a command runs, sets the box up for the option and shows it modally at
    // the screen's top-left corner; returns when it is hidden.
    void Open();
    // Timer1's tick: the next frame while the box is shown and the animation lives.
    void Tick();
    // The slider moved: the frame delay and its label follow it.
    void SetSliderValue(int value);
    // "OK" (also Esc and the close box): hides the box and lets pending events run.
    void Ok();
    void CloseBox() override { Ok(); }

    // What the window shows.
    bool animationVisible() const { return animationVisible_; }
    int heightTwips() const { return heightTwips_; }
    int sliderValue() const { return sliderValue_; }
    const QString& labelSpeed() const { return labelSpeed_; }
    // Timer1's interval in milliseconds (1 before the slider first sets it).
    int timerInterval() const { return timerInterval_; }
    // The last frame loaded; null before the first.
    const QImage& frame() const { return frame_; }

private:
    void StopAnimation();

    AppState& state_;
    Ui& ui_;
    MainView& view_;
    FrameLoader loader_;
    bool animationVisible_ = false;
    int heightTwips_ = kShortHeightTwips;
    int sliderValue_ = kSliderMin;
    QString labelSpeed_;
    int timerInterval_ = 1;
    QImage frame_;
};

} // namespace vimo
