#pragma once
// formResize as a model: the width and height of "Resize". The dialog is hidden, never
// destroyed, between uses: the boxes keep their last texts (empty at first) and
// "Proportional" keeps its state (checked at first). OK sets lastResult 0 and Cancel (also
// Esc and the close box) 1; both hide it.

#include "core/app_state.h"
#include "core/dialog_model.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vimo {

class CommandHelpers;
struct ImageInfo;

class FormResizeModel : public DialogModel {
public:
    static constexpr int kMaxLength = 4; // characters each box takes

    // current is the working image's record (its width and height give the proportional
    // height); it outlives the model.
    FormResizeModel(AppState& state, CommandHelpers& helpers, const ImageInfo& current)
        : state_(state), helpers_(helpers), current_(current) {}

    QString formName() const override { return QStringLiteral("formResize"); }
    QString caption() const { return QStringLiteral("Resize Image"); }

    const QString& textRwidth() const { return textRwidth_; }
    const QString& textRHeight() const { return textRHeight_; }
    bool checkboxProportional() const { return proportional_; }
    // Typing: at most kMaxLength characters are taken.
    void setTextRwidth(const QString& text);
    void setTextRHeight(const QString& text);
    void setCheckboxProportional(bool checked) { proportional_ = checked; }

    // The boxes' numbers: leading number, 0 when none, rounded with halves to even.
    int32_t Width() const;
    int32_t Height() const;
    // The proportional height of a width for an image of the given size (0 for an empty
    // image); the product is taken in 64 bits so that no size overflows.
    static int32_t ProportionalHeight(int32_t width, int32_t imageWidth, int32_t imageHeight);

    // The checks: a refused width or height shows its message and the dialog stays; with
    // "Proportional" the height box first shows the computed height.
    void Ok();
    void Cancel();
    void Escape() { Cancel(); }
    void CloseBox() override { Cancel(); }

private:
    AppState& state_;
    CommandHelpers& helpers_;
    const ImageInfo& current_;
    QString textRwidth_;
    QString textRHeight_;
    bool proportional_ = true;
};

} // namespace vimo
