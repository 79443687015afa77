// formAmount through the Qt Ui: the sliders and labels as ShowSlider sets them, slider moves
// writing the labels as the model formats them, and "Apply", "Undo", "Done", Esc and the close
// box reaching the model, with the "Undo" button following the model's state.

#include "app/forms/form_amount.h"
#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "image/form_amount_model.h"
#include "image/image_commands.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <memory>
#include <vector>

using vimo::AmountEffect;
using vimo::FormAmount;
using vimo::FormAmountModel;
using vimo::WhenModal;

// Needed before AmountEffect can be a data column or be fetched with QFETCH, and it has to stand
// outside any namespace.
Q_DECLARE_METATYPE(AmountEffect)

namespace {

using vimo::AccessibleName;

// Unscoped, so that the values convert to int and the data column needs no metatype of its own.
enum Way { DoneButton, EscKey, CloseBox };

} // namespace

// The test plays the model's owner. Controls act on the model, the model calls onApply or onUndo,
// and these record what they were handed in applied_ and undos_ for the checks made after the
// dialog has closed.
class FormAmountTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looks();
    void showSliderSetsTheControls_data();
    void showSliderSetsTheControls();
    void sliderMovesWriteTheLabelThatApplyReads_data();
    void sliderMovesWriteTheLabelThatApplyReads();
    void undoButtonFollowsTheModel();
    void leaving_data();
    void leaving();

private:
    // Shows the dialog for an effect as its entry does; `act` runs on the shown dialog, which
    // is closed afterwards should a failed check have left it open.
    void show(AmountEffect effect, std::function<void(FormAmount*)> act) {
        // Queued before ShowSlider, which does not return until the dialog is closed; in the other
        // order nothing would drive the dialog.
        WhenModal<FormAmount>([act](FormAmount* dialog) {
            // The Ui deletes the dialog after use, so the raw pointer may only be used while this
            // guard is set.
            const QPointer<FormAmount> guard(dialog);
            act(dialog);
            // A failed check returns from `act` alone and can skip its click on "Done"; closing
            // here lets ShowSlider return.
            if (guard && guard->isVisible())
                guard->done(QDialog::Rejected);
        });
        // The title and both slider setups come from the effect's own entry, so the expected
        // values in the data tables test those entries as well.
        const vimo::AmountEntry& entry = vimo::AmountEntryOf(effect);
        model_->ShowSlider(entry.title, static_cast<uint8_t>(effect), entry.first, entry.second);
    }

    // Declared before the model, which holds on to it, and therefore destroyed after it.
    std::unique_ptr<vimo::QtUi> ui_;
    std::unique_ptr<FormAmountModel> model_;
    // What the owner was handed: the amounts of each Apply, the number of Undos.
    std::vector<std::pair<double, double>> applied_;
    int undos_ = 0;
};

// One test object serves all functions and rows, so the records are cleared here as well as the Ui
// and model being rebuilt.
void FormAmountTest::init() {
    ui_ = std::make_unique<vimo::QtUi>();
    // The Ui has to know the form before the model first asks for it to be shown.
    vimo::RegisterFormAmount(*ui_);
    model_ = std::make_unique<FormAmountModel>(*ui_);
    applied_.clear();
    undos_ = 0;
    // As the image commands do: Apply enables the dialog's Undo, its Undo disables it.
    model_->onApply = [this] {
        // Both amounts are read at the moment of Apply, even for an effect with one slider; each
        // test looks at the one it moved.
        applied_.emplace_back(model_->Amount(0), model_->Amount(1));
        model_->SetUndoEnabled(true);
    };
    model_->onUndo = [this] {
        ++undos_;
        model_->SetUndoEnabled(false);
    };
}

// The model goes first because it was built on the Ui.
void FormAmountTest::cleanup() {
    model_.reset();
    ui_.reset();
}

void FormAmountTest::looks() {
    // Contrast is used because it shows both sliders, so both sets of controls can be checked in
    // one go.
    show(AmountEffect::Contrast, [](FormAmount* dialog) {
        QCOMPARE(dialog->objectName(), QString("formAmount"));
        QVERIFY(!(dialog->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QCOMPARE(dialog->font().family(), QString("MS Sans Serif"));
        // Indexed like the labels: the first is written in black, the second in white.
        const QColor colours[2] = {Qt::black, Qt::white};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(dialog->scroll1(i)->objectName(), QString("scroll1(%1)").arg(i));
            QCOMPARE(dialog->scroll1(i)->orientation(), Qt::Horizontal);
            QLabel* label = dialog->labelAmount(i);
            QCOMPARE(label->objectName(), QString("labelAmount(%1)").arg(i));
            QCOMPARE(label->font().family(), QString("Times New Roman"));
            QCOMPARE(label->font().pointSizeF(), 12.0);
            QVERIFY(label->font().bold() && label->font().italic());
            // Alignment is a set of flags, so the bit is tested and a vertical flag beside it does
            // no harm.
            QVERIFY(label->alignment() & Qt::AlignHCenter);
            QCOMPARE(label->palette().color(QPalette::WindowText), colours[i]);
            // The label lies below its slider.
            QVERIFY(label->geometry().top() >= dialog->scroll1(i)->geometry().bottom());
        }
        QCOMPARE(dialog->buttonDone()->text(), QString("Done"));
        QCOMPARE(dialog->buttonApply()->text(), QString("Apply"));
        QCOMPARE(dialog->buttonUndo()->text(), QString("Undo"));
        QVERIFY(!dialog->buttonUndo()->isEnabled()); // disabled when first created
        // The same order as the names below, which are matched by index; a control added to one
        // list needs its name at the same place in the other.
        const QList<QWidget*> controls{dialog->scroll1(0),     dialog->scroll1(1),
                                       dialog->labelAmount(0), dialog->labelAmount(1),
                                       dialog->buttonDone(),   dialog->buttonApply(),
                                       dialog->buttonUndo()};
        const QStringList names{"Amount", "Second amount", "Amount value", "Second amount value",
                                "Done",   "Apply",         "Undo"};
        for (int i = 0; i < controls.size(); ++i)
            QCOMPARE(AccessibleName(controls[i]), names[i]);
        dialog->buttonDone()->click();
    });
    // Checked after show has returned, so "Done" must have reached the model and not merely hidden
    // the window.
    QVERIFY(!model_->shown());
}

// The label column holds the starting caption, which for gamma is ".01" without a leading zero;
// only after a move does the label take the "0.03" form.
void FormAmountTest::showSliderSetsTheControls_data() {
    QTest::addColumn<AmountEffect>("effect");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("second");
    QTest::newRow("gamma") << AmountEffect::Gamma << "Gamma Correction" << 1 << 99 << ".01"
                           << false;
    QTest::newRow("blur") << AmountEffect::Blur << "Blurring" << 1 << 255 << "1" << false;
    QTest::newRow("contrast") << AmountEffect::Contrast << "Contrast" << 1 << 255 << "1" << true;
    QTest::newRow("pixellize") << AmountEffect::Pixellize << "Pixellize" << 2 << 63 << "2" << false;
}

void FormAmountTest::showSliderSetsTheControls() {
    QFETCH(AmountEffect, effect);
    QFETCH(QString, caption);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, label);
    QFETCH(bool, second);
    // Contrast first, so that a one-slider effect shows it hides the second slider again.
    show(AmountEffect::Contrast, [](FormAmount* dialog) {
        QVERIFY(dialog->scroll1(1)->isVisible() && dialog->labelAmount(1)->isVisible());
        // Leaves the first slider at its maximum of 255, so the check for the minimum below fails
        // if an old position is carried over, in the contrast row too.
        QTest::keyClick(dialog->scroll1(0), Qt::Key_End);
        dialog->buttonDone()->click();
    });
    show(effect, [&](FormAmount* dialog) {
        QCOMPARE(dialog->windowTitle(), caption);
        QSlider* slider = dialog->scroll1(0);
        QCOMPARE(slider->minimum(), minimum);
        QCOMPARE(slider->maximum(), maximum);
        QCOMPARE(slider->value(), minimum);
        // The large-step rows of the next test count on this step of 10.
        QCOMPARE(slider->pageStep(), 10);
        QCOMPARE(slider->singleStep(), 1);
        QCOMPARE(dialog->labelAmount(0)->text(), label); // the starting caption
        QCOMPARE(dialog->scroll1(1)->isVisible(), second);
        QCOMPARE(dialog->labelAmount(1)->isVisible(), second);
        dialog->buttonDone()->click();
    });
}

// Sliders start at their minimum, and gamma's amount is the position over 100. Two small steps
// give 1 + 2 = 3, so 0.03; five large ones give 1 + 5 * 10 = 51, so 0.51. For blur, three large
// steps give 1 + 3 * 10 = 31, which is the amount itself.
void FormAmountTest::sliderMovesWriteTheLabelThatApplyReads_data() {
    QTest::addColumn<AmountEffect>("effect");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("amount");
    QTest::newRow("gamma, small steps")
        << AmountEffect::Gamma << 0 << int(Qt::Key_Right) << 2 << "0.03" << 0.03;
    QTest::newRow("gamma, large steps")
        << AmountEffect::Gamma << 0 << int(Qt::Key_PageUp) << 5 << "0.51" << 0.51;
    QTest::newRow("gamma, maximum")
        << AmountEffect::Gamma << 0 << int(Qt::Key_End) << 1 << "0.99" << 0.99;
    // Left at the minimum changes nothing, so no new label is written: the starting ".01" stays
    // and must still read as 0.01.
    QTest::newRow("gamma, untouched")
        << AmountEffect::Gamma << 0 << int(Qt::Key_Left) << 1 << ".01" << 0.01;
    QTest::newRow("blur") << AmountEffect::Blur << 0 << int(Qt::Key_PageUp) << 3 << "31" << 31.0;
    // Home finds the slider already at its minimum of 2, so the amount cannot drop below that.
    QTest::newRow("pixellize stays at 2")
        << AmountEffect::Pixellize << 0 << int(Qt::Key_Home) << 1 << "2" << 2.0;
    QTest::newRow("contrast, second slider")
        << AmountEffect::Contrast << 1 << int(Qt::Key_End) << 1 << "255" << 255.0;
}

void FormAmountTest::sliderMovesWriteTheLabelThatApplyReads() {
    QFETCH(AmountEffect, effect);
    QFETCH(int, index);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(QString, label);
    QFETCH(double, amount);
    show(effect, [&](FormAmount* dialog) {
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(dialog->scroll1(index), Qt::Key(key));
        // The widget's label, the model's label and the slider position must agree before Apply,
        // since the amounts are read from the model and not from the widgets.
        QCOMPARE(dialog->labelAmount(index)->text(), label);
        QCOMPARE(model_->labelAmount(index), label);
        QCOMPARE(int(model_->slider(index).value), dialog->scroll1(index)->value());
        dialog->buttonApply()->click();
        dialog->buttonDone()->click();
    });
    // Also guards the next line: on a wrong count the test returns before element 0 is read.
    QCOMPARE(applied_.size(), size_t(1));
    // QCOMPARE compares doubles with a small relative tolerance, so rounding in a value such as
    // 0.03 does not fail the row.
    QCOMPARE(index == 0 ? applied_[0].first : applied_[0].second, amount);
}

void FormAmountTest::undoButtonFollowsTheModel() {
    show(AmountEffect::Brightness, [this](FormAmount* dialog) {
        QPushButton* undo = dialog->buttonUndo();
        QTest::mouseClick(undo, Qt::LeftButton); // disabled: nothing reaches the owner
        QCOMPARE(undos_, 0);
        // Applied twice before undoing, to show that each Apply is handed on and that the second
        // leaves "Undo" enabled.
        QTest::mouseClick(dialog->buttonApply(), Qt::LeftButton);
        QTest::mouseClick(dialog->buttonApply(), Qt::LeftButton);
        QCOMPARE(applied_.size(), size_t(2));
        QVERIFY(undo->isEnabled());
        // One Undo disables the button although two Applies came before it, because onUndo
        // switches it off without counting.
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(undos_, 1);
        QVERIFY(!undo->isEnabled());
        // Applied once more so that the dialog closes with "Undo" enabled, the state that the next
        // showing has to pick up.
        QTest::mouseClick(dialog->buttonApply(), Qt::LeftButton);
        QTest::mouseClick(dialog->buttonDone(), Qt::LeftButton);
    });
    // The button keeps its state into the next use, and the dialog shows the model's.
    show(AmountEffect::Blur, [](FormAmount* dialog) {
        QVERIFY(dialog->buttonUndo()->isEnabled());
        dialog->buttonDone()->click();
    });
    // Changed while no dialog exists, so the next one can only learn of it from the model.
    model_->SetUndoEnabled(false);
    show(AmountEffect::Blur, [](FormAmount* dialog) {
        QVERIFY(!dialog->buttonUndo()->isEnabled());
        dialog->buttonDone()->click();
    });
}

void FormAmountTest::leaving_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("Done") << int(DoneButton);
    QTest::newRow("Esc") << int(EscKey);
    QTest::newRow("close box") << int(CloseBox);
}

void FormAmountTest::leaving() {
    QFETCH(int, way);
    bool closed = false;
    // Turns null when the dialog is deleted, which is how the last checks see the deletion without
    // touching freed memory.
    QPointer<FormAmount> shown;
    show(AmountEffect::Kodalith, [&](FormAmount* dialog) {
        shown = dialog;
        switch (way) {
        case DoneButton:
            QTest::mouseClick(dialog->buttonDone(), Qt::LeftButton);
            break;
        case EscKey:
            // Sent to the slider, which has no use for Esc, so the key passes up to the dialog as
            // it would for a user.
            QTest::keyClick(dialog->scroll1(0), Qt::Key_Escape);
            break;
        case CloseBox:
            dialog->close();
            break;
        }
        // Taken before show's fallback runs, so a way out that does not work is not covered up by
        // it.
        closed = !dialog->isVisible();
    });
    QVERIFY(closed);
    QVERIFY(!model_->shown());
    QVERIFY(shown.isNull()); // the Ui deleted it once closed
    // None of the three ways of leaving may count as an Apply.
    QVERIFY(applied_.empty());
}

// Builds the QApplication that the dialogs need and runs the private slots, with a data function
// called ahead of the test it feeds.
QTEST_MAIN(FormAmountTest)
#include "form_amount_test.moc"
