// formImage at a device pixel ratio of 2 (QT_SCALE_FACTOR, set before the application is made,
// which is why this is a program of its own): one picture pixel is one device pixel at one to
// one, in the drawing and on the screen, and the keys' steps count device pixels. Pictures are
// written by the program's own library.

#include "app/forms/form_image.h"
#include "app/forms/form_main.h"
#include "app/forms/preview_box.h"
#include "app/forms/qt_ui.h"
#include "app/shell/archive_manager.h"
#include "image/lib/imglib.h"
#include "tests/support/modal_dialog.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using vimo::FormImage;
using vimo::WhenModal;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// A 24-bit BMP whose pixel (x, y) is white where x + y is even and black elsewhere: a
// checkerboard of single pixels, which any scaling or offset by a pixel turns into something
// else.
bool WriteCheckerboard(const QString& path, int width, int height) {
    imglib::ImageDescriptor picture{};
    if (imglib::allocimage(&picture, width, height, 24) != imglib::kOk)
        return false;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.pixels + size_t(y) * picture.stride;
        for (int x = 0; x < width; ++x)
            std::fill_n(row + 3 * x, 3, (x + y) % 2 == 0 ? 255 : 0);
    }
    const bool written =
        imglib::savebmp(QFile::encodeName(path).constData(), &picture, 0) == imglib::kOk;
    imglib::freeimage(&picture);
    return written;
}

// Where the image first differs from the checkerboard starting at picture pixel (x0, y0);
// empty when it is the checkerboard.
QString CheckerboardMismatch(const QImage& image, int x0, int y0) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb wanted = (x + x0 + y + y0) % 2 == 0 ? kWhite : kBlack;
            if (image.pixel(x, y) != wanted)
                return QStringLiteral("device pixel %1,%2 is %3")
                    .arg(x)
                    .arg(y)
                    .arg(image.pixel(x, y), 8, 16);
        }
    return {};
}

} // namespace

class FormImageScaledTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void onePicturePixelIsOneDevicePixel();
    void keysScrollByDevicePixels();

private:
    QString path(const QString& name) const { return dir_->path() + '/' + name; }
    void open(const QString& name) {
        manager_->imageWindow.OpenImageWindow(path(name), path(name));
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<vimo::FormMain> form_;
    std::unique_ptr<vimo::QtUi> ui_;
    std::unique_ptr<vimo::PreviewBox> previewBox_;
    std::unique_ptr<vimo::ArchiveManager> manager_;
    std::unique_ptr<QObject> window_;
};

void FormImageScaledTest::init() {
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    form_ = std::make_unique<vimo::FormMain>();
    ui_ = std::make_unique<vimo::QtUi>(form_.get());
    previewBox_ = std::make_unique<vimo::PreviewBox>(*form_);
    manager_ = std::make_unique<vimo::ArchiveManager>(
        *ui_, *previewBox_,
        [] {
            return std::vector<vimo::Volume>{{"/", "", "ext4"}};
        },
        dir_->path());
    manager_->TakeStartValues();
    vimo::AppState& state = manager_->state;
    state.borderWidthPx = 1;
    state.frameHeightPx = 4;
    state.captionHeightPx = 18;
    window_ = vimo::InstallImageWindow(*form_, *manager_);
    form_->show();
}

void FormImageScaledTest::cleanup() {
    window_.reset();
    manager_.reset();
    previewBox_.reset();
    ui_.reset();
    form_.reset();
    dir_.reset();
}

void FormImageScaledTest::onePicturePixelIsOneDevicePixel() {
    QVERIFY(WriteCheckerboard(path("CHECKER.BMP"), 64, 48));
    bool checked = false;
    WhenModal<FormImage>([&](FormImage* window) {
        QCOMPARE(window->devicePixelRatioF(), 2.0);
        // The client area is the picture's 64 x 48 device pixels: 32 x 24 logical ones.
        QCOMPARE(window->size(), QSize(32, 24));
        const QImage& drawing = window->drawing();
        QCOMPARE(drawing.devicePixelRatio(), 2.0);
        QCOMPARE(drawing.size(), QSize(64, 48));
        QCOMPARE(CheckerboardMismatch(drawing, 0, 0), QString());
        // And on the screen: the window's pixels at the device's resolution.
        const QImage shown = window->grab().toImage();
        QCOMPARE(shown.size(), QSize(64, 48));
        QCOMPARE(CheckerboardMismatch(shown.convertToFormat(QImage::Format_RGB32), 0, 0),
                 QString());
        // Resized, the drawing is made anew at the device size; the picture stays one to one
        // at the corner, white beside it.
        window->resize(50, 40);
        QCOMPARE(window->drawing().size(), QSize(100, 80));
        QCOMPARE(window->drawing().devicePixelRatio(), 2.0);
        QCOMPARE(CheckerboardMismatch(window->drawing().copy(0, 0, 64, 48), 0, 0), QString());
        QCOMPARE(window->drawing().pixel(70, 10), kWhite);
        checked = true;
        QTest::keyClick(window, Qt::Key_Escape);
    });
    open("CHECKER.BMP");
    QVERIFY(checked);
}

void FormImageScaledTest::keysScrollByDevicePixels() {
    QVERIFY(WriteCheckerboard(path("LARGE.BMP"), 2000, 1600));
    bool checked = false;
    WhenModal<FormImage>([&](FormImage* window) {
        const vimo::ImageWindow& logic = manager_->imageWindow;
        // The window takes the available area, counted in device pixels.
        const QRect room = window->screen()->availableGeometry();
        QCOMPARE(window->size(), room.size() - QSize(2, 26));
        QVERIFY(logic.ImageScrollable());
        // The view is the client area less the bars, in device pixels.
        QCOMPARE(window->drawing().width(), logic.zoom().viewWidth());
        QCOMPARE(window->drawing().width(), 2 * (window->width() - window->verticalBar()->width()));
        // One press is 10 device pixels, 5 logical ones; what shows starts at picture pixel 10.
        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(logic.scroll().OffsetX, 10);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(logic.scroll().OffsetY, 10);
        QCOMPARE(CheckerboardMismatch(window->drawing(), 10, 10), QString());
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(logic.scroll().OffsetX, 120);
        // The bar counts device pixels too: an odd offset turns the board round.
        window->horizontalBar()->setValue(7);
        QCOMPARE(logic.scroll().OffsetX, 7);
        QCOMPARE(CheckerboardMismatch(window->drawing(), 7, 10), QString());
        QTest::keyClick(window, Qt::Key_Home);
        QCOMPARE(CheckerboardMismatch(window->drawing(), 0, 0), QString());
        checked = true;
        QTest::keyClick(window, Qt::Key_Escape);
    });
    open("LARGE.BMP");
    QVERIFY(checked);
}

int main(int argc, char* argv[]) {
    // Before the application: the offscreen platform then reports a ratio of 2.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    FormImageScaledTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "form_image_scaled_test.moc"
