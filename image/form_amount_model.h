#pragma once
// formAmount as a model: the amount dialog of the effects that take an amount. Two sliders,
// each with a value label below it; "Done" (also Esc and the close box) hides it, "Apply"
// applies the effect once more to the working image, "Undo" undoes the last change. The
// dialog is hidden, never destroyed, between uses: every ShowSlider sets the sliders and
// labels anew, while the "Undo" button keeps its state.

#include "core/dialog_model.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace vimo {

class Ui;

// One horizontal slider of the dialog.
struct AmountSlider {
    int16_t max = 32767;
    int16_t min = 0;
    int16_t largeChange = 1;
    int16_t smallChange = 1;
    int16_t value = 0;
    bool visible = true;
};

// The range and starting caption ShowSlider gives a slider; max -1 on the second slider
// means one slider only.
struct SliderSetup {
    int16_t max = -1;
    int16_t min = 0;
    int16_t largeChange = 1;
    int16_t smallChange = 1;
    QString startingCaption;
};

class FormAmountModel : public DialogModel {
public:
    // The effect number of gamma correction, whose labels show real numbers.
    static constexpr uint8_t kGammaEffect = 0;
    static constexpr uint8_t kLastEffect = 5;

    explicit FormAmountModel(Ui& ui) : ui_(ui) {}

    QString formName() const override { return QStringLiteral("formAmount"); }
    const QString& caption() const { return caption_; }
    uint8_t CurrentEffect() const { return currentEffect_; }
    const AmountSlider& slider(int index) const { return sliders_.at(index); }
    const QString& labelAmount(int index) const { return labels_.at(index); }
    bool undoEnabled() const { return undoEnabled_; }
    void SetUndoEnabled(bool enabled) { undoEnabled_ = enabled; }

    // Sets the dialog's caption, effect number, sliders and labels, then shows it modally;
    // returns when it is hidden.
    void ShowSlider(const QString& szTitle, uint8_t bEffectsFlag, const SliderSetup& first,
                    const SliderSetup& second);

    // The user moves a slider: the value is kept within the slider's range, then the change
    // event writes the label.
    void SetSliderValue(int index, int value);
    // The label text of a slider value for an effect; nullopt leaves the label alone.
    static std::optional<QString> LabelForValue(uint8_t effect, int value);

    // The amount "Apply" reads from a label's text: its leading number, a real number for
    // gamma correction and a whole one (halves to even) for the others.
    double Amount(int index) const;

    // Hands the press to the command that applies the current effect (set by the owner).
    void Apply();
    // Only while enabled: hands the press to the owner's undo.
    void Undo();
    void Done() { Hide(); }
    void Escape() { Done(); }
    void CloseBox() override { Done(); }

    std::function<void()> onApply;
    std::function<void()> onUndo;

private:
    void SetUpSlider(int index, const SliderSetup& setup);

    Ui& ui_;
    QString caption_;
    uint8_t currentEffect_ = 0;
    std::array<AmountSlider, 2> sliders_{};
    std::array<QString, 2> labels_{};
    bool undoEnabled_ = false; // disabled when the dialog is first created
};

} // namespace vimo
