// formAbout in the running program's assembly, opened by the "About" item of the menu bar: its
// look and places, the animation running while it is shown, the slider setting the delay and
// its label, reopening at the fastest delay, and a missing animate folder leaving the short box
// and the option's check mark off. Frames are those the build draws.

#include "app/forms/form_about.h"
#include "app/forms/form_twips.h"
#include "app/shell/about_box.h"
#include "tests/app/forms/assembled_window.h"
#include "tests/support/accessibility.h"
#include "tests/support/modal_dialog.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using vimo::AboutBox;
using vimo::FormAbout;
using vimo::WhenModal;

namespace {

using vimo::AccessibleName;

// The client size of a box of the given height in twips.
QSize ClientSize(int heightTwips) {
    return vimo::TwipsSize(AboutBox::kWidthTwips - 90, heightTwips - 390);
}

} // namespace

class FormAboutTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looksAndAnimates();
    void sliderSetsTheDelayAndReopeningResetsIt();
    void missingFramesLeaveTheShortBoxAndTheOptionOff();
    void optionOffOpensTheShortBox();

private:
    // Chooses "About"; `act` runs on the shown box, which is then closed by Esc.
    bool open(std::function<void(FormAbout*)> act) {
        bool shown = false;
        WhenModal<FormAbout>([&shown, act](FormAbout* box) {
            shown = true;
            act(box);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        window_->form->menuItem("menuAbout")->trigger();
        return shown;
    }
    vimo::AppState& state() const { return window_->manager->state; }
    QAction* animationItem() const { return window_->form->menuItem("menuOptionsAnimation"); }

    std::unique_ptr<vimo::AssembledWindow> window_;
};

void FormAboutTest::init() {
    window_ = std::make_unique<vimo::AssembledWindow>();
    // As start-up leaves things with the option on: frame 0, the menu item checked.
    state().options.aboutAnimation = 1;
    state().animationFrame = 0;
    window_->form->setOptionChecked(vimo::OptionItem::AboutAnimation, true);
    QVERIFY(window_->ShowActive());
}

void FormAboutTest::cleanup() {
    window_.reset();
}

void FormAboutTest::looksAndAnimates() {
    state().startFolder = VIMO_ART_DIR;
    QPointer<FormAbout> shownBox;
    QVERIFY(open([&](FormAbout* box) {
        shownBox = box;
        QCOMPARE(box->windowTitle(), QString("About Vimo 2.0"));
        QVERIFY(
            !(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(box->size(), ClientSize(AboutBox::kTallHeightTwips));
        QCOMPARE(box->pos(), box->screen()->geometry().topLeft());
        QCOMPARE(box->label1()->text(), QString("Vimo Version 2.0"));
        QCOMPARE(box->label1()->pos(), vimo::TwipsRect(1020, 210, 2040, 300).topLeft());
        QVERIFY(box->label1()->width() >= box->label1()->sizeHint().width());
        QCOMPARE(box->picture1()->pixmap().size(), QSize(32, 32));
        QCOMPARE(box->buttonOK()->text(), QString("OK"));
        QCOMPARE(box->buttonOK()->geometry(), vimo::TwipsRect(5850, 300, 795, 465));
        QCOMPARE(box->pictureboxVimo()->geometry(), vimo::TwipsRect(2070, 4470, 2655, 2010));
        QCOMPARE(box->sliderSpeed()->geometry(), vimo::TwipsRect(300, 5820, 1395, 495));
        QCOMPARE(box->labelSpeed()->text(), QString("1"));
        QCOMPARE(box->labelSpeed()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        for (QWidget* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(!AccessibleName(control).isEmpty(), qPrintable(control->objectName()));

        QVERIFY(box->pictureboxVimo()->isVisible());
        QVERIFY(box->sliderSpeed()->isVisible() && box->labelSpeed()->isVisible());
        QVERIFY(box->timer1()->isActive());
        QTRY_VERIFY(state().animationFrame >= 3);
        QCOMPARE(box->pictureboxVimo()->pixmap().size(), QSize(177, 134));
    }));
    // Hidden, not destroyed; its timer stops with it.
    QVERIFY(shownBox);
    QVERIFY(!shownBox->isVisible());
    QVERIFY(!shownBox->timer1()->isActive());
    QVERIFY(animationItem()->isChecked());
}

void FormAboutTest::sliderSetsTheDelayAndReopeningResetsIt() {
    state().startFolder = VIMO_ART_DIR;
    QVERIFY(open([](FormAbout* box) {
        QCOMPARE(box->sliderSpeed()->minimum(), AboutBox::kSliderMin);
        QCOMPARE(box->sliderSpeed()->maximum(), AboutBox::kSliderMax);
        box->sliderSpeed()->setFocus();
        QTest::keyClick(box->sliderSpeed(), Qt::Key_End);
        QCOMPARE(box->labelSpeed()->text(), QString::number(AboutBox::kSliderMax));
        QCOMPARE(box->timer1()->interval(), AboutBox::kSliderMax);
        box->sliderSpeed()->setValue(120);
        QCOMPARE(box->labelSpeed()->text(), QString("120"));
        QCOMPARE(box->timer1()->interval(), 120);
        // Below the screen's refresh the timer runs at the refresh; the label shows the value.
        box->sliderSpeed()->setValue(3);
        QCOMPARE(box->labelSpeed()->text(), QString("3"));
        QCOMPARE(box->timer1()->interval(), FormAbout::kShortestTimerMs);
        box->sliderSpeed()->setValue(250);
    }));
    QVERIFY(open([](FormAbout* box) {
        QCOMPARE(box->sliderSpeed()->value(), 1);
        QCOMPARE(box->labelSpeed()->text(), QString("1"));
        QCOMPARE(box->timer1()->interval(), FormAbout::kShortestTimerMs);
    }));
}

void FormAboutTest::missingFramesLeaveTheShortBoxAndTheOptionOff() {
    QVERIFY(open([this](FormAbout* box) {
        QCOMPARE(box->size(), ClientSize(AboutBox::kTallHeightTwips));
        QTRY_COMPARE(state().animationFrame, -1);
        QVERIFY(!box->pictureboxVimo()->isVisible());
    }));
    QCOMPARE(state().options.aboutAnimation, uint8_t(0));
    QVERIFY(!animationItem()->isChecked());

    // Switched on again: still the short box for the rest of the run.
    animationItem()->trigger();
    QVERIFY(animationItem()->isChecked());
    QVERIFY(open([](FormAbout* box) {
        QCOMPARE(box->size(), ClientSize(AboutBox::kShortHeightTwips));
        QVERIFY(!box->sliderSpeed()->isVisible());
    }));
}

void FormAboutTest::optionOffOpensTheShortBox() {
    state().options.aboutAnimation = 0;
    QVERIFY(open([](FormAbout* box) {
        QCOMPARE(box->size(), ClientSize(AboutBox::kShortHeightTwips));
        QVERIFY(!box->pictureboxVimo()->isVisible());
        QVERIFY(!box->sliderSpeed()->isVisible());
        QVERIFY(!box->labelSpeed()->isVisible());
        QVERIFY(box->buttonOK()->isVisible());
    }));
    QCOMPARE(state().animationFrame, 0); // no frame was asked for
}

QTEST_MAIN(FormAboutTest)
#include "form_about_test.moc"
