// The preview box of the real main window: "Preview" shows the picture the preview logic
// draws and fits the frame around it; "Clear" empties the box.

#include "app/forms/form_main.h"
#include "app/forms/picture_box.h"
#include "app/forms/preview_box.h"
#include "core/command_helpers.h"
#include "image/image_engine.h"
#include "image/preview.h"
#include "tests/support/scripted_ui.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vimo;

class PreviewBoxTest : public QObject {
    Q_OBJECT

private slots:
    void previewActionShowsThePictureAndClearEmptiesIt();
};

void PreviewBoxTest::previewActionShowsThePictureAndClearEmptiesIt() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A 640 x 480 picture of one colour, written by our own saver.
    imglib::ImageDescriptor image{};
    // At 24 bits each pixel takes the 3 bytes that the loop below fills.
    QCOMPARE(imglib::allocimage(&image, 640, 480, 24), 0);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Rows are stepped by the stride the allocator set, since a row may be longer than 640
            // * 3 bytes. Blue is the third byte of a pixel; the centre check below fails if saving
            // or loading swaps that order.
            uint8_t* p = image.pixels + y * image.stride + 3 * x;
            p[0] = 0;
            p[1] = 0;
            p[2] = 255;
        }
    const QString path = dir.filePath("blue.jpg");
    QCOMPARE(imglib::savejpg(QFile::encodeName(path).constData(), &image, 95), 0);
    imglib::freeimage(&image);

    FormMain form;
    AppState state;
    ScriptedUi ui;
    CommandHelpers helpers(state, ui);
    ImageEngine engine(helpers);
    PreviewBox box(form);
    // The lambda holds path by reference, so path has to outlive the preview.
    Preview preview(helpers, engine, box, [&path] { return path; });
    box.Connect(preview);
    form.show();

    QAction* item = form.formMenu()->action("menuPreview");
    QVERIFY(item);
    item->trigger();

    PictureBox* picture = form.pictureboxPreview();
    QVERIFY(picture->hasPicture());
    // The picture keeps its 4:3 shape: 177 * 480 / 640 = 132.75, rounded to 133. The pixel at (88,
    // 66) is its middle.
    QCOMPARE(picture->pixmap().size(), QSize(177, 133));
    const QColor centre = picture->pixmap().toImage().pixelColor(88, 66);
    // JPEG is lossy, so the colour is held to a range and not to exactly 0, 0, 255.
    QVERIFY2(centre.blue() > 230 && centre.red() < 25 && centre.green() < 25,
             qPrintable(centre.name()));
    auto* frame = form.findChild<QWidget*>("Panel3D2");
    QVERIFY(frame);
    // The frame is 16 larger than the picture each way: 177 + 16 = 193 and 133 + 16 = 149.
    QCOMPARE(frame->size(), QSize(193, 149));
    QVERIFY(state.previewLoaded);
    QVERIFY(ui.boxes.empty());

    QTest::mouseClick(form.buttonClear(), Qt::LeftButton);
    QVERIFY(!picture->hasPicture());
    QVERIFY(!state.previewLoaded);
    // Clearing leaves the frame at the size the last picture gave it.
    QCOMPARE(frame->size(), QSize(193, 149));
}

QTEST_MAIN(PreviewBoxTest)
#include "preview_box_test.moc"
