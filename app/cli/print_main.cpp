// vimo-print: the printout of `vimo image print`, which vimo hands to this helper with the
// same words. Only this program links the drawing and print libraries, so vimo starts without
// them. It builds the image engine, its commands and printing over the console Ui as vimo's
// image commands do, fills the print dialog as the line says and prints onto the named or the
// default printer, or into a PDF file.

#include "app/cli/cli_context.h"
#include "app/cli/console_ui.h"
#include "app/cli/print_line.h"
#include "app/printing/printer_resolution.h"
#include "app/shell/archive_manager.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/print_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <memory>
#include <optional>

namespace vimo::cli {

namespace {

using namespace imglib;

// The parts printing uses, over the console Ui, as vimo's image session builds them.
class PrintSession {
public:
    explicit PrintSession(CliContext& context) : ctx(context) {
        TakeStartValues(state, QDir::currentPath(), QString());
    }

    // The exit code: success only when succeeded and no error box was shown.
    int Finish(bool succeeded) {
        ctx.out.flush();
        return succeeded && !ui.errorShown() ? kSuccess : kFailure;
    }

    CliContext& ctx;
    ConsoleUi ui{ctx.out, ctx.err};
    AppState state;
    CommandHelpers helpers{state, ui};
    ImageEngine images{helpers};
    PrintCommands printing{state, helpers, images};
};

// A PDF file whose one page is the printout's size, at kPdfDotsPerInch. The file is written
// beside its name and takes its place only when the printout was written whole.
class PdfTarget {
public:
    explicit PdfTarget(const QString& name) : file_(name) {}

    QPagedPaintDevice* Device(const QSizeF& inches, const QString& title) {
        if (!file_.open(QIODevice::WriteOnly))
            return nullptr;
        writer_ = std::make_unique<QPdfWriter>(&file_);
        writer_->setResolution(kPdfDotsPerInch);
        writer_->setCreator(QStringLiteral("vimo"));
        writer_->setTitle(title);
        const QPageSize page(inches, QPageSize::Inch, QString(), QPageSize::ExactMatch);
        writer_->setPageLayout(
            QPageLayout(page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Inch));
        return writer_.get();
    }
    bool Commit() { return writer_ && file_.commit(); }

private:
    QSaveFile file_;
    std::unique_ptr<QPdfWriter> writer_;
};

int PrintCommand(CliContext& ctx, const QStringList& args) {
    PrintLine line;
    const QString wrong = ParsePrint(args, line);
    if (!wrong.isEmpty()) {
        // vimo checks the line before it runs the helper; a wrong one here was not from it.
        ctx.err << "vimo: image: " << wrong << '\n';
        return kUsage;
    }
    PrintSession session(ctx);
    std::unique_ptr<PdfTarget> pdf;
    std::unique_ptr<QPrinter> printer;
    if (line.pdf) {
        pdf = std::make_unique<PdfTarget>(*line.pdf);
        session.ui.setPrintDevice([&pdf](const QSizeF& inches, const QString& title) {
            return pdf->Device(inches, title);
        });
    } else {
        // A real printer through the system's print service, at its own resolution.
        const QString name = line.printer.value_or(QPrinterInfo::defaultPrinterName());
        if (name.isEmpty()) {
            session.ui.refuse(QStringLiteral("vimo: image print: there is no default printer; "
                                             "name one with --printer or write a file with "
                                             "--pdf"));
            return kFailure;
        }
        if (!QPrinterInfo::availablePrinterNames().contains(name)) {
            session.ui.refuse(QStringLiteral("vimo: image print: there is no printer named '") +
                              name + QStringLiteral("'"));
            return kFailure;
        }
        session.ui.setPrintDevice(
            [&printer, name](const QSizeF&, const QString& title) -> QPagedPaintDevice* {
                printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
                printer->setPrinterName(name);
                printer->setDocName(title);
                UsePrinterResolution(*printer);
                return printer.get();
            });
    }
    session.helpers.BusyOn();
    const QString loadMessage = session.images.LoadImageFile(line.file, line.file);
    session.helpers.BusyOff();
    if (!loadMessage.isEmpty()) {
        session.ui.refuse(loadMessage);
        return kFailure;
    }
    session.images.CurrentImage().FileName = line.file;
    // The dialog filled as the command line says, then OK: its checks and messages.
    session.ui.setDialogFiller([&line](DialogModel& dialog) {
        auto* form = dynamic_cast<FormPrintModel*>(&dialog);
        if (!form)
            return;
        form->setTechnique(line.technique);
        form->setTextPrintWidth(line.width);
        form->setTextPrintHeight(line.height);
        form->setTextBorderWidth(line.border);
        form->setCheckProp(line.proportional);
        form->Ok();
    });
    session.printing.PrintCommand();
    if (session.ui.errorShown())
        return kFailure;
    const std::optional<int32_t> code = session.printing.lastPrintCode();
    if (code != kOk || (pdf && !pdf->Commit())) {
        session.ui.refuse(QStringLiteral("vimo: image print: the printout failed (code ") +
                          QString::number(code.value_or(kCantCreate)) + QStringLiteral(")"));
        return kFailure;
    }
    return session.Finish(true);
}

} // namespace

} // namespace vimo::cli

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    vimo::cli::CliContext ctx;
    const int code = vimo::cli::PrintCommand(ctx, QCoreApplication::arguments().mid(1));
    ctx.out.flush();
    ctx.err.flush();
    return code;
}
