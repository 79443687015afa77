// Printing through a real CUPS queue (the cups-pdf driver makes each job a PDF file): "Printer
// Setup" chooses the queue for every later printout of the run, "Print" in the image window and
// `vimo image print --printer` print each technique, and the page the queue makes holds the
// printout at its size in the printer's own dots, with its frame, in pure black and white where
// the technique makes dots. `vimo image print --pdf` is checked the same way without CUPS. The
// CUPS tests are skipped, saying why, where CUPS cannot be had.

#include "app/forms/form_image.h"
#include "app/forms/form_menu.h"
#include "app/forms/form_print.h"
#include "tests/app/forms/assembled_window.h"
#include "tests/support/cups_pdf_queue.h"
#include "tests/support/modal_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QtTest>

#include <array>
#include <memory>

using vimo::testing::CupsPdfQueue;
using vimo::testing::RunTool;

namespace {

// The queue prints at 600 dots per inch; the printouts are 2 x 1 inches with a 3-dot frame.
constexpr int kDpi = 600;
constexpr int kBorder = 3;
const QSize kDots(2 * kDpi, 1 * kDpi);

struct Technique {
    const char* name; // as `vimo image print --technique` takes it
    bool blackAndWhite;
};
constexpr std::array<Technique, 3> kTechniques{
    {{"color", false}, {"halftone", true}, {"scatter", true}}};

QString VimoPath() {
    return QStringLiteral(VIMO_CLI_PATH);
}

} // namespace

class CupsPrintTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowPrintsEachTechniqueOnThePrinterChosenInPrinterSetup();
    void vimoPrintsEachTechniqueOnTheNamedPrinter();
    void vimoPrintsEachTechniqueToAPdfFile();

private:
    // A horizontal gray ramp 300 x 150, black to white, named so that its job's PDF can be found.
    QString picture(const QString& stem) {
        const QString path = dir_.filePath(stem + ".bmp");
        if (!QFileInfo::exists(path))
            RunTool("convert", {"-size", "150x300", "gradient:white-black", "-rotate", "90",
                                "-type", "TrueColor", "BMP3:" + path});
        return path;
    }
    // The queue's PDF of the job titled after `stem`, checked against the printout asked for.
    void checkPrintout(const QString& stem, const Technique& technique);
    // The PDF's page checked against the printout asked for; the file is removed.
    void checkPage(const QString& pdf, const Technique& technique);
    bool openQueue();
    // `vimo image print` of the picture titled `stem`, 2 x 1 inches, onto the target given.
    void printWithVimo(const QString& stem, const Technique& technique, const QStringList& target) {
        const auto run = RunTool(VimoPath(),
                                 QStringList{"image", "print", picture(stem), "--technique",
                                             technique.name, "--width", "2", "--height", "1",
                                             "--border", QString::number(kBorder)} +
                                     target,
                                 120000);
        QVERIFY2(run.ok, qPrintable(run.output));
    }

    QTemporaryDir dir_;
    QString missingPeer_;
    QString whyNoQueue_;
    std::unique_ptr<CupsPdfQueue> queue_;
};

void CupsPrintTest::initTestCase() {
    QVERIFY(dir_.isValid());
    for (const char* peer : {"convert", "gs", "pdfimages"}) {
        if (QStandardPaths::findExecutable(peer).isEmpty())
            missingPeer_ =
                QString("%1 is not installed (imagemagick, ghostscript, poppler-utils)").arg(peer);
    }
}

// The queue, set up by the first test that prints on it; false with whyNoQueue_ said.
bool CupsPrintTest::openQueue() {
    if (!queue_ && whyNoQueue_.isEmpty())
        queue_ = CupsPdfQueue::Open(&whyNoQueue_);
    return queue_ != nullptr;
}

void CupsPrintTest::cleanupTestCase() {
    queue_.reset();
}

void CupsPrintTest::checkPrintout(const QString& stem, const Technique& technique) {
    QString log;
    const QString pdf = queue_->WaitForPdf(stem, 120000, &log);
    QVERIFY2(!pdf.isEmpty(), qPrintable("the queue made no PDF for " + stem + ":\n" + log));
    checkPage(pdf, technique);
}

void CupsPrintTest::checkPage(const QString& pdf, const Technique& technique) {
    const QString stem = QFileInfo(pdf).completeBaseName();
    // Rendered by Ghostscript at the printer's resolution, as a PostScript printer renders it:
    // each image dot one page pixel, without smoothing.
    const QString raster = dir_.filePath(stem + ".pgm");
    const auto rendered =
        RunTool("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                       "-r" + QString::number(kDpi), "-sOutputFile=" + raster, pdf});
    QVERIFY2(rendered.ok, qPrintable(rendered.output));
    // The dots were made at the printer's resolution: every image on the page is 600 dpi.
    const auto listed = RunTool("pdfimages", {"-list", pdf});
    QVERIFY2(listed.ok, qPrintable(listed.output));
    const QString images = listed.output;
    int imageCount = 0;
    for (const QString& line : images.split('\n', Qt::SkipEmptyParts).mid(2)) {
        const QStringList fields = line.simplified().split(' ');
        QVERIFY2(fields.size() > 13 && fields[12] == QString::number(kDpi) &&
                     fields[13] == QString::number(kDpi),
                 qPrintable("not at the printer's resolution: " + line));
        ++imageCount;
    }
    QVERIFY(imageCount > 0);
    QImageReader::setAllocationLimit(1024); // a whole page at 600 dpi
    const QImage page(raster);
    QVERIFY(!page.isNull());
    QCOMPARE(page.format(), QImage::Format_Grayscale8);
    QFile::remove(pdf); // the next job of this title is then the only one
    QFile::remove(raster);

    QRect inked;
    std::array<int, 256> levels{};
    for (int y = 0; y < page.height(); ++y) {
        const uchar* row = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            if (row[x] != 255)
                inked |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY2(!inked.isEmpty(), "the page is blank");
    // The printout's size in printer dots, within one dot.
    QVERIFY2(std::abs(inked.width() - kDots.width()) <= 1 &&
                 std::abs(inked.height() - kDots.height()) <= 1,
             qPrintable(QString("printed %1 x %2 dots").arg(inked.width()).arg(inked.height())));
    // The frame: black, kBorder dots deep, at the middle of each side.
    const QPoint mid = inked.center();
    for (int d = 0; d < kBorder; ++d) {
        QCOMPARE(qGray(page.pixel(mid.x(), inked.top() + d)), 0);
        QCOMPARE(qGray(page.pixel(mid.x(), inked.bottom() - d)), 0);
        QCOMPARE(qGray(page.pixel(inked.left() + d, mid.y())), 0);
        QCOMPARE(qGray(page.pixel(inked.right() - d, mid.y())), 0);
    }
    for (int y = inked.top(); y <= inked.bottom(); ++y) {
        const uchar* row = page.constScanLine(y);
        for (int x = inked.left(); x <= inked.right(); ++x)
            ++levels[row[x]];
    }
    int used = 0;
    for (const int count : levels)
        used += count > 0 ? 1 : 0;
    if (technique.blackAndWhite) {
        QVERIFY2(used == 2, qPrintable(QString("%1 gray levels, not black and white").arg(used)));
    } else {
        QVERIFY2(used > 50, qPrintable(QString("only %1 gray levels").arg(used)));
    }
    // The ramp runs from black on the left to white on the right: more ink on the left.
    auto inkIn = [&](int left) {
        int dark = 0;
        for (int y = inked.top() + kBorder; y <= inked.bottom() - kBorder; ++y)
            for (int x = left; x < left + 50; ++x)
                dark += 255 - qGray(page.pixel(x, y));
        return dark;
    };
    QVERIFY(inkIn(inked.left() + kBorder + 10) > 2 * inkIn(inked.right() - kBorder - 60));
}

void CupsPrintTest::windowPrintsEachTechniqueOnThePrinterChosenInPrinterSetup() {
    if (!missingPeer_.isEmpty())
        QSKIP(qPrintable(missingPeer_));
    if (!openQueue())
        QSKIP(qPrintable("no CUPS queue to print on: " + whyNoQueue_));
    vimo::AssembledWindow program;
    QVERIFY(program.ShowActive());
    // "Printer Setup": the queue is chosen in the system's printer dialog and kept for the run.
    bool chosen = false;
    vimo::WhenModal<QPrintDialog>([&](QPrintDialog* dialog) {
        for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
            const int index = box->findText(queue_->name());
            if (index >= 0) {
                box->setCurrentIndex(index);
                chosen = true;
            }
        }
        dialog->accept();
    });
    program.form->menuItem("menuPrinterSetup")->trigger();
    QVERIFY2(chosen, "the printer dialog does not offer the queue");
    QCOMPARE(program.ui->printer().printerName(), queue_->name());

    for (const Technique& technique : kTechniques) {
        const QString stem =
            QString("window%1%2").arg(technique.name).arg(QCoreApplication::applicationPid());
        const QString file = picture(stem);
        vimo::WhenModal<vimo::FormImage>([&](vimo::FormImage* window) {
            vimo::WhenModal<vimo::FormPrint>([&](vimo::FormPrint* dialog) {
                QRadioButton* option =
                    technique.name == QLatin1String("color")      ? dialog->optionColor()
                    : technique.name == QLatin1String("halftone") ? dialog->optionHalftone()
                                                                  : dialog->optionScatter();
                option->click();
                QTest::keyClicks(dialog->textPrintWidth(), "2");
                QTest::keyClicks(dialog->textPrintHeight(), "1");
                QTest::keyClicks(dialog->textBorderWidth(), QString::number(kBorder));
                dialog->buttonOk()->click();
            });
            QTimer::singleShot(10, [&] {
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                program.form->formMenu()->action("menuFilePrint")->trigger();
            });
            QTest::keyClick(window, Qt::Key_Return);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        program.manager->imageWindow.OpenImageWindow(file, file);
        checkPrintout(stem, technique);
        if (QTest::currentTestFailed())
            return;
    }
}

void CupsPrintTest::vimoPrintsEachTechniqueOnTheNamedPrinter() {
    if (!missingPeer_.isEmpty())
        QSKIP(qPrintable(missingPeer_));
    if (!openQueue())
        QSKIP(qPrintable("no CUPS queue to print on: " + whyNoQueue_));
    QVERIFY2(QFileInfo(VimoPath()).isExecutable(), qPrintable(VimoPath()));
    for (const Technique& technique : kTechniques) {
        const QString stem =
            QString("shell%1%2").arg(technique.name).arg(QCoreApplication::applicationPid());
        printWithVimo(stem, technique, {"--printer", queue_->name()});
        if (QTest::currentTestFailed())
            return;
        checkPrintout(stem, technique);
        if (QTest::currentTestFailed())
            return;
    }
}

// The same printouts into a PDF file of the printout's size, without CUPS.
void CupsPrintTest::vimoPrintsEachTechniqueToAPdfFile() {
    if (!missingPeer_.isEmpty())
        QSKIP(qPrintable(missingPeer_));
    QVERIFY2(QFileInfo(VimoPath()).isExecutable(), qPrintable(VimoPath()));
    for (const Technique& technique : kTechniques) {
        const QString stem = QString("file%1").arg(technique.name);
        const QString pdf = dir_.filePath(stem + ".pdf");
        printWithVimo(stem, technique, {"--pdf", pdf});
        if (QTest::currentTestFailed())
            return;
        checkPage(pdf, technique);
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_MAIN(CupsPrintTest)
#include "cups_print_test.moc"
