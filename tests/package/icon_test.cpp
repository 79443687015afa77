// The scalable icon the build writes is the program's own drawing: rendered back, it matches
// DrawProgramIcon at each size but for antialiasing at the edges.

#include "app/art/program_art.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <cstdlib>

namespace {

const QString kSvgPath = QStringLiteral(VIMO_ICON_DIR "/scalable/apps/vimoview.svg");

QImage RenderSvg(QSvgRenderer& renderer, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image;
}

// The largest difference of any channel, alpha included, between two pixels.
int Difference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

} // namespace

class IconTest : public QObject {
    Q_OBJECT

private slots:
    void svgIsTheDrawing_data();
    void svgIsTheDrawing();
};

void IconTest::svgIsTheDrawing_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("48") << 48;
    QTest::newRow("256") << 256;
    QTest::newRow("512") << 512;
}

void IconTest::svgIsTheDrawing() {
    QFETCH(int, size);
    QSvgRenderer renderer(kSvgPath);
    QVERIFY2(renderer.isValid(), qPrintable(kSvgPath));
    const QImage svg = RenderSvg(renderer, size);
    const QImage drawn = vimo::DrawProgramIcon(size).convertToFormat(svg.format());

    // Edges may differ where the two paths antialias apart (a mean under 0.5, no pixel far
    // apart); one of the wheel's six segments in another colour already gives a mean of 3 and
    // 1.7% of the pixels far apart.
    qint64 total = 0;
    int far = 0;
    for (int y = 0; y < size; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(svg.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            const int d = Difference(a[x], b[x]);
            total += d;
            if (d > 96)
                ++far;
        }
    }
    const double mean = double(total) / (size * size);
    const double farShare = double(far) / (size * size);
    QVERIFY2(mean < 1 && farShare < 0.002,
             qPrintable(QStringLiteral("mean difference %1, %2% of pixels far apart")
                            .arg(mean)
                            .arg(farShare * 100)));
}

QTEST_GUILESS_MAIN(IconTest)
#include "icon_test.moc"
