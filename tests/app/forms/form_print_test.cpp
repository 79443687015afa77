// formPrint through the Qt Ui: its caption, size, places and accessible names, the two-
// character boxes, a refused OK that keeps the dialog open, and the ways out.

#include "app/forms/form_print.h"
#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "core/command_helpers.h"
#include "image/image_engine.h"
#include "image/print_commands.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"
#include "tests/support/scripted_ui.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

using vimo::FormPrint;
using vimo::FormPrintModel;
using vimo::PrintTechniqueChoice;
using vimo::TwipsRect;
using vimo::WhenModal;

namespace {

using vimo::AccessibleName;

// Runs the printing dialog as a modal one and works its controls from inside, then reads the
// outcome from the model and the shared state. Each test hands its steps to show(), which arranges
// for them to run once the dialog is up and then blocks until it is gone. Values that exist only
// while the dialog is open are checked or copied inside those steps. The result in state_ is 0
// after an accepted OK and 1 after leaving in another way. Refusals appear as boxes recorded by
// scripted_.
enum Way { CancelButton, EscKey, CloseBox };

} // namespace

class FormPrintTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looks();
    void boxesTakeTwoCharacters();
    void refusedOkKeepsTheDialogOpen();
    void okHidesWithTheChosenTechnique();
    void leaving_data();
    void leaving();

private:
    // Runs "act" on the open dialog and returns when the dialog has closed. The steps must be
    // registered before showModal(), which does not return until then.
    void show(std::function<void(FormPrint*)> act) {
        WhenModal<FormPrint>([act](FormPrint* dialog) {
            // The steps may close the dialog and so cause its deletion; the guarded pointer turns
            // null in that case and is tested before the dialog is touched again.
            const QPointer<FormPrint> guard(dialog);
            act(dialog);
            // A failed check inside "act" leaves only the lambda, with the dialog still open.
            // Without this, showModal() would wait forever.
            if (guard && guard->isVisible())
                guard->done(QDialog::Rejected);
        });
        ui_->showModal(*model_);
    }

    // helpers_ keeps to the state and the scripted Ui declared before it, and members are built in
    // that order, so these three lines must not be rearranged.
    vimo::AppState state_;
    vimo::ScriptedUi scripted_; // records the error boxes
    vimo::CommandHelpers helpers_{state_, scripted_};
    vimo::ImageInfo image_;
    std::unique_ptr<vimo::QtUi> ui_;
    std::unique_ptr<FormPrintModel> model_;
};

void FormPrintTest::init() {
    // These members outlive a single test, so boxes and results of the one before have to be
    // cleared.
    scripted_.boxes.clear();
    // Neither of the results the tests expect, 0 and 1, so a dialog that never sets one is
    // noticed.
    state_.lastResult = -1;
    image_ = vimo::ImageInfo{QStringLiteral("/pics/cat.bmp"), 24, 800, 600};
    ui_ = std::make_unique<vimo::QtUi>();
    // Has to come before showModal(), so that the new QtUi knows which dialog belongs to the
    // model.
    vimo::RegisterFormPrint(*ui_);
    model_ = std::make_unique<FormPrintModel>(state_, helpers_, image_);
}

void FormPrintTest::cleanup() {
    // The model goes before the Ui that showed it, the reverse of the order in init().
    model_.reset();
    ui_.reset();
}

void FormPrintTest::looks() {
    show([](FormPrint* dialog) {
        QCOMPARE(dialog->objectName(), QString("formPrint"));
        QCOMPARE(dialog->windowTitle(), QString("Vimo 2.0 Printing Options"));
        QVERIFY(!(dialog->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Equal smallest and largest sizes mean that the user cannot resize the dialog.
        QCOMPARE(dialog->minimumSize(), vimo::TwipsSize(4455, 1950));
        QCOMPARE(dialog->maximumSize(), vimo::TwipsSize(4455, 1950));

        QCOMPARE(dialog->frameTechnique()->title(), QString("Printing Technique"));
        QCOMPARE(dialog->frameTechnique()->geometry(), TwipsRect(120, 150, 2985, 795));
        // The option buttons are placed inside the frame.
        QCOMPARE(dialog->optionColor()->parentWidget(), dialog->frameTechnique());
        QCOMPARE(dialog->optionColor()->geometry(), TwipsRect(150, 300, 855, 195));
        QCOMPARE(dialog->optionScatter()->geometry(), TwipsRect(2010, 300, 915, 195));
        QCOMPARE(dialog->textPrintHeight()->geometry(), TwipsRect(2940, 1110, 435, 285));
        QCOMPARE(dialog->textBorderWidth()->geometry(), TwipsRect(1620, 1500, 435, 285));
        QCOMPARE(dialog->checkProp()->geometry(), TwipsRect(2400, 1530, 1605, 255));
        QCOMPARE(dialog->buttonCancel()->geometry(), TwipsRect(3480, 600, 825, 405));

        // At first: Scatter, not proportional, border "0", no sizes.
        QVERIFY(dialog->optionScatter()->isChecked());
        QVERIFY(!dialog->checkProp()->isChecked());
        QCOMPARE(dialog->textBorderWidth()->text(), QString("0"));
        QVERIFY(dialog->textPrintWidth()->text().isEmpty());
        QVERIFY(dialog->buttonOk()->isDefault());
        // focusWidget() names the child chosen for the focus even if the dialog is not the active
        // window, which hasFocus() would require.
        QCOMPARE(dialog->focusWidget(), dialog->textPrintWidth());
        // A screen reader reaches the shown dialog from the application.
        QCOMPARE(vimo::WhyNotOnTheBus(dialog), QString());

        QStringList labels;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        // Compared as an ordered list, so the labels have to be created in this order.
        QCOMPARE(labels,
                 QStringList({"Width (inches)", "Height (inches)", "Border Width (pixels)"}));
        // Runs parallel to "names" below: a control added to one list needs its name at the same
        // index in the other.
        const QList<QWidget*> controls{dialog->frameTechnique(),  dialog->optionColor(),
                                       dialog->optionHalftone(),  dialog->optionScatter(),
                                       dialog->textPrintWidth(),  dialog->textPrintHeight(),
                                       dialog->textBorderWidth(), dialog->checkProp(),
                                       dialog->buttonOk(),        dialog->buttonCancel()};
        const QStringList names{"Printing Technique",
                                "Color",
                                "Halftone",
                                "Scatter",
                                "Width (inches)",
                                "Height (inches)",
                                "Border Width (pixels)",
                                "Proportional",
                                "OK",
                                "Cancel"};
        for (int i = 0; i < controls.size(); ++i)
            QCOMPARE(AccessibleName(controls[i]), names[i]);
        // Takes in the labels and all other child widgets, so none may be left without an
        // accessible name.
        for (QWidget* widget : dialog->findChildren<QWidget*>())
            QVERIFY2(!AccessibleName(widget).isEmpty(), qPrintable(widget->objectName()));
        dialog->buttonCancel()->click();
    });
}

void FormPrintTest::boxesTakeTwoCharacters() {
    show([this](FormPrint* dialog) {
        QTest::keyClicks(dialog->textPrintWidth(), "123");
        QTest::keyClicks(dialog->textPrintHeight(), "4567");
        QTest::keyClicks(dialog->textBorderWidth(), "89"); // after the "0" already there
        // Read from the model while the dialog is still open, so typing has to reach it at once,
        // without OK.
        QCOMPARE(model_->textPrintWidth(), QString("12"));
        QCOMPARE(model_->textPrintHeight(), QString("45"));
        // The box already holds "0", which leaves room for one character: the 8 is taken and the 9
        // dropped.
        QCOMPARE(model_->textBorderWidth(), QString("08"));
        dialog->buttonCancel()->click();
    });
}

void FormPrintTest::refusedOkKeepsTheDialogOpen() {
    bool stayed = false;
    QString width;
    show([&](FormPrint* dialog) {
        // 9 is above the limit of 8 inches, and the width is the only value complained about.
        QTest::keyClicks(dialog->textPrintWidth(), "9");
        QTest::keyClicks(dialog->textPrintHeight(), "5");
        QTest::mouseClick(dialog->buttonOk(), Qt::LeftButton);
        // Noted here, because show() closes a dialog that is still open and the answer would be
        // lost afterwards.
        stayed = dialog->isVisible();
        width = dialog->textPrintWidth()->text();
    });
    QVERIFY(stayed);
    QCOMPARE(width, QString("9"));
    QCOMPARE(scripted_.boxes.size(), size_t(1));
    QCOMPARE(scripted_.boxes[0].text,
             QString("Please choose a width between 1 and 8 inches, inclusive."));
}

void FormPrintTest::okHidesWithTheChosenTechnique() {
    show([](FormPrint* dialog) {
        QTest::mouseClick(dialog->optionHalftone(), Qt::LeftButton);
        // Proportional is ticked before the width is typed, and no height is entered at all.
        QTest::mouseClick(dialog->checkProp(), Qt::LeftButton);
        QTest::keyClicks(dialog->textPrintWidth(), "8");
        // Return in a text box presses the default button, so OK is reached without a click.
        QTest::keyClick(dialog->textPrintWidth(), Qt::Key_Return);
    });
    QVERIFY(!model_->shown());
    QCOMPARE(int(state_.lastResult), 0);
    QVERIFY(scripted_.boxes.empty());
    QCOMPARE(model_->technique(), PrintTechniqueChoice::Halftone);
    QCOMPARE(model_->settings().technique, 1);
    // Derived from the 800 x 600 image: 8 inches wide gives 8 * 600 / 800 = 6 inches high.
    QCOMPARE(model_->settings().heightInches, 6.0);
}

void FormPrintTest::leaving_data() {
    // Passed as int, since the enum is not declared as a metatype.
    QTest::addColumn<int>("way");
    QTest::newRow("Cancel") << int(CancelButton);
    QTest::newRow("Esc") << int(EscKey);
    QTest::newRow("close box") << int(CloseBox);
}

void FormPrintTest::leaving() {
    QFETCH(int, way);
    bool closed = false;
    show([&](FormPrint* dialog) {
        // Something is typed first, so leaving is tested with an entry that has not been
        // confirmed.
        QTest::keyClicks(dialog->textPrintWidth(), "4");
        switch (way) {
        case CancelButton:
            dialog->buttonCancel()->click();
            break;
        case EscKey:
            QTest::keyClick(dialog->textPrintWidth(), Qt::Key_Escape);
            break;
        case CloseBox:
            dialog->close();
            break;
        }
        // Read before show() gets to close a dialog that stayed open, which would hide the
        // failure.
        closed = !dialog->isVisible();
    });
    QVERIFY(closed);
    QVERIFY(!model_->shown());
    // All three ways must give the same result, and without any message.
    QCOMPARE(int(state_.lastResult), 1);
    QVERIFY(scripted_.boxes.empty());
}

QTEST_MAIN(FormPrintTest)
#include "form_print_test.moc"
