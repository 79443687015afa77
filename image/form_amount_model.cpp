/*
 * Feeds two sliders whose label texts are the real result: moving a slider writes its label, and
 * Amount reads the number back from that text. ShowSlider sets range, value and caption, then
 * blocks in showModal while the button presses reach the owner through onApply and onUndo.
 */
#include "image/form_amount_model.h"

#include "core/twips.h"
#include "core/ui.h"
#include "image/text_number.h"

#include <algorithm>

namespace vimo {

void FormAmountModel::ShowSlider(const QString& szTitle, uint8_t bEffectsFlag,
                                 const SliderSetup& first, const SliderSetup& second) {
    currentEffect_ = bEffectsFlag;
    caption_ = szTitle;
    SetUpSlider(0, first);
    // A hidden second slider keeps its old range and label, so its amount means nothing until a
    // setup with a real range comes.
    if (second.max == -1) {
        sliders_[1].visible = false;
    } else {
        SetUpSlider(1, second);
        sliders_[1].visible = true;
    }
    ui_.showModal(*this);
}

void FormAmountModel::SetUpSlider(int index, const SliderSetup& setup) {
    AmountSlider& slider = sliders_.at(index);
    slider.max = setup.max;
    slider.min = setup.min;
    slider.largeChange = setup.largeChange;
    slider.smallChange = setup.smallChange;
    // Setting the value fires the change event; the starting caption is written after it.
    SetSliderValue(index, setup.min);
    labels_.at(index) = setup.startingCaption;
}

void FormAmountModel::SetSliderValue(int index, int value) {
    AmountSlider& slider = sliders_.at(index);
    // A range may run backwards, and std::clamp needs its lower bound first; the result fits 16
    // bits because both ends do.
    const int low = std::min(slider.min, slider.max);
    const int high = std::max(slider.min, slider.max);
    slider.value = static_cast<int16_t>(std::clamp(value, low, high));
    if (const std::optional<QString> label = LabelForValue(currentEffect_, slider.value))
        labels_.at(index) = *label;
}

std::optional<QString> FormAmountModel::LabelForValue(uint8_t effect, int value) {
    if (effect == kGammaEffect) {
        // "##0.0#": the hundredths with one or two decimals.
        QString text = QString::number(value / 100.0, 'f', 2);
        // One trailing zero goes: 50 gives "0.50" and then "0.5", while 45 stays "0.45".
        if (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        return text;
    }
    if (effect <= kLastEffect)
        return QString::number(value); // "##0"
    return std::nullopt;
}

double FormAmountModel::Amount(int index) const {
    const double number = LeadingNumber(labels_.at(index));
    return currentEffect_ == kGammaEffect ? number : RoundEven(number);
}

void FormAmountModel::Apply() {
    if (onApply)
        onApply();
}

void FormAmountModel::Undo() {
    if (undoEnabled_ && onUndo)
        onUndo();
}

} // namespace vimo
