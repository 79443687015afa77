/*
 * Turns the words of an image print line into a PrintLine, and runs the separate print helper as a
 * child process. ParsePrint works on the words alone and hands back the first thing wrong as text,
 * so its caller picks the stream and the exit code. RunPrintHelper asks PrintHelperPath for the
 * program, passes the words on unparsed and waits for the child, whose exit code becomes its
 * result.
 */
#include "app/cli/print_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace vimo::cli {

// Fills line during one pass over the words, then makes the checks that need the whole line. After
// an error, line keeps what was read up to then. The words "--width 4 a.jpg --border 2" give width
// "4", file "a.jpg" and border "2".
QString ParsePrint(const QStringList& words, PrintLine& line) {
    bool haveWidth = false;
    bool haveHeight = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (!word.startsWith(QLatin1String("--"))) {
            // An empty file means none was read yet, so the caller must pass a fresh PrintLine.
            if (!line.file.isEmpty())
                return QStringLiteral("print takes one image file");
            line.file = word;
            continue;
        }
        if (word == QLatin1String("--proportional")) {
            line.proportional = true;
            continue;
        }
        if (i + 1 >= words.size())
            return word + QStringLiteral(" takes a value");
        // The next word is the value whatever it looks like: "--printer --pdf" names a printer
        // "--pdf".
        const QString value = words[++i];
        // The dialog's boxes take two characters; a longer value would be cut short there.
        const auto boxValue = [&](QString& field) -> QString {
            if (value.size() > FormPrintModel::kMaxLength)
                return word + QStringLiteral(" takes at most %1 characters, as the dialog's box")
                                  .arg(FormPrintModel::kMaxLength);
            field = value;
            return QString();
        };
        QString wrong;
        if (word == QLatin1String("--technique")) {
            if (value == QLatin1String("color"))
                line.technique = PrintTechniqueChoice::Color;
            else if (value == QLatin1String("halftone"))
                line.technique = PrintTechniqueChoice::Halftone;
            else if (value == QLatin1String("scatter"))
                line.technique = PrintTechniqueChoice::Scatter;
            else
                wrong = word + QStringLiteral(" takes color, halftone or scatter");
        } else if (word == QLatin1String("--width")) {
            wrong = boxValue(line.width);
            haveWidth = true;
        } else if (word == QLatin1String("--height")) {
            wrong = boxValue(line.height);
            haveHeight = true;
        } else if (word == QLatin1String("--border")) {
            wrong = boxValue(line.border);
        } else if (word == QLatin1String("--printer")) {
            line.printer = value;
        } else if (word == QLatin1String("--pdf")) {
            line.pdf = value;
        } else {
            wrong = QStringLiteral("unknown print option: ") + word;
        }
        if (!wrong.isEmpty())
            return wrong;
    }
    // These checks wait for the end of the loop because the options may come in any order.
    if (line.file.isEmpty())
        return QStringLiteral("print takes an image file");
    if (!haveWidth)
        return QStringLiteral("print takes --width");
    if (haveHeight && line.proportional)
        return QStringLiteral("--height and --proportional exclude each other");
    if (line.printer && line.pdf)
        return QStringLiteral("--printer and --pdf exclude each other");
    return QString();
}

QString PrintHelperPath() {
    // A variable that is set but empty counts as not set.
    if (const QString named = qEnvironmentVariable("VIMO_PRINT_HELPER"); !named.isEmpty())
        return named;
    const QDir here(QCoreApplication::applicationDirPath());
    const QString beside = here.filePath(QStringLiteral("vimo-print"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    // This path is not checked for existence; a missing helper shows up as a failed start in
    // RunPrintHelper.
    return QDir::cleanPath(here.filePath(QStringLiteral(VIMO_PRINT_HELPER_FROM_BINDIR)));
}

int RunPrintHelper(CliContext& ctx, const QStringList& args) {
    // vimo runs without an application object; QProcess watches its child through Qt's event
    // machinery, which needs one.
    static int argc = 1;
    // QCoreApplication keeps referring to argc and argv as long as it lives, hence the static
    // storage.
    static char name[] = "vimo";
    static char* argv[] = {name, nullptr};
    // Declared before the process, so that the process is destroyed first and the application
    // outlives it.
    std::optional<QCoreApplication> application;
    if (!QCoreApplication::instance())
        application.emplace(argc, argv);
    const QString helper = PrintHelperPath();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // The program is started directly with its words, no shell between.
    process.start(helper, args);
    if (!process.waitForStarted(-1)) {
        ctx.err << "vimo: image print: cannot run the print helper '" << helper
                << "': " << process.errorString() << '\n';
        ctx.err.flush();
        return kFailure;
    }
    process.waitForFinished(-1);
    // The exit code has a meaning only after a normal exit, so a crashed child is reported here
    // instead.
    if (process.exitStatus() != QProcess::NormalExit) {
        ctx.err << "vimo: image print: the print helper '" << helper << "' did not finish\n";
        ctx.err.flush();
        return kFailure;
    }
    return process.exitCode();
}

} // namespace vimo::cli
