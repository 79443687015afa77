/*
 * Sets up a real CUPS queue for a test, waits for the PDF a print job leaves, and takes it all
 * down again. Open checks what is installed, starts the scheduler if it must, writes the queue's
 * configuration and then adds the queue. It notes each thing it has made in a field of the object,
 * and the destructor undoes just what those fields name, so a half-finished Open cleans up after
 * itself. The command line tools go through RunTool, and waits are polls through WaitFor.
 */
#include "tests/support/cups_pdf_queue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace vimo::testing {
namespace {

// The first is the driver's name as lpadmin takes it, where "lsb/usr" stands for /usr/share/ppd;
// the second is the same file on disk, which Open looks for. Change both together.
const QString kDriver = QStringLiteral("lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
const QString kDriverFile = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
const QString kBackend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
const QString kSchedulerPid = QStringLiteral("/run/cups/cupsd.pid");

bool SchedulerRuns() {
    const ToolRun run = RunTool(QStringLiteral("lpstat"), {QStringLiteral("-r")});
    return run.ok && run.output.contains(QLatin1String("scheduler is running"));
}

// The condition is tried before the deadline is looked at, so it runs at least once, even with a
// timeout of 0. A slow condition is not cut short: the wait can last longer by the time one call
// takes.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

} // namespace

ToolRun RunTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    // False on a timeout and also when the program could not be started; both give ok == false and
    // this fixed text.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.output = program + QStringLiteral(" did not finish");
        return run;
    }
    run.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

std::unique_ptr<CupsPdfQueue> CupsPdfQueue::Open(QString* whyNot) {
    // The sbin folders are named outright because an ordinary user's PATH often lacks them.
    const QString cupsd = QStandardPaths::findExecutable(
        QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (cupsd.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("lpadmin")).isEmpty() ||
        !QFileInfo::exists(kBackend) || !QFileInfo::exists(kDriverFile)) {
        *whyNot = QStringLiteral("CUPS and its PDF printer are not installed "
                                 "(Debian packages cups and printer-driver-cups-pdf)");
        return nullptr;
    }
    // From here on each early return destroys the object, so a field must be set once its resource
    // exists and not before.
    std::unique_ptr<CupsPdfQueue> queue(new CupsPdfQueue);
    const bool root = geteuid() == 0;
    if (!SchedulerRuns()) {
        if (!root) {
            *whyNot = QStringLiteral("the CUPS scheduler is not running, and only root may "
                                     "start it: start cupsd or run the test as root");
            return nullptr;
        }
        // Without options cupsd puts itself in the background, so this returns while the scheduler
        // may still be starting; hence the wait until lpstat sees it.
        const ToolRun start = RunTool(cupsd, {});
        if (!start.ok || !WaitFor(SchedulerRuns, 15000)) {
            *whyNot = QStringLiteral("cupsd did not start: ") + start.output;
            return nullptr;
        }
        // Set only for a scheduler started here; one that was already running is left running by
        // the destructor.
        queue->startedScheduler_ = true;
    }
    // The process id keeps test programs running side by side apart: process 4242 gets
    // vimo-test-pdf-4242. Within one process the name is the same each time, so hold one queue at
    // a time.
    queue->name_ = QStringLiteral("vimo-test-pdf-%1").arg(QCoreApplication::applicationPid());
    // The queue's own configuration sends its files to a folder of ours; without the right to
    // write one, cups-pdf's own setting (the user's PDF folder) holds.
    QString uri = QStringLiteral("cups-pdf:/");
    const QString configFile = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(queue->name_);
    char folder[] = "/tmp/vimo-cups-pdf-XXXXXX";
    QFile config(configFile);
    // Root is tested first, so other users leave no folder behind. mkdtemp fills in the X's of
    // `folder` in place.
    if (root && mkdtemp(folder) != nullptr) {
        queue->tempDir_ = QString::fromLocal8Bit(folder);
        chmod(folder, 01777); // cups-pdf writes as the job's owner
        if (config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Ghostscript keeps the job's images as they came, at full resolution and
            // losslessly, as a printer renders them: the driver's default resamples gray and
            // colour images above 450 dpi down to 300.
            config.write(QStringLiteral("Out %1\n").arg(queue->tempDir_).toLocal8Bit());
            // Written as a plain string, without arg(): the %s marks must reach the file unchanged
            // for cups-pdf to fill in.
            config.write("GSCall %s -q -dCompatibilityLevel=%s -dNOPAUSE -dBATCH -dSAFER "
                         "-sDEVICE=pdfwrite -sOutputFile=\"%s\" -dAutoRotatePages=/PageByPage "
                         "-dPDFSETTINGS=/prepress -dDownsampleColorImages=false "
                         "-dDownsampleGrayImages=false -dDownsampleMonoImages=false "
                         "-dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode "
                         "-dAutoFilterGrayImages=false -dGrayImageFilter=/FlateEncode -c -f %s\n");
            config.close();
            queue->configFile_ = configFile;
            queue->outDir_ = queue->tempDir_;
            // The name after the slash makes cups-pdf read cups-pdf-<name>.conf, so it is added
            // only once that file is written.
            uri += queue->name_;
        }
    }
    // Reached without root and also when the folder or the configuration could not be made; the
    // URI is then still the bare one.
    if (queue->outDir_.isEmpty())
        queue->outDir_ = QDir::home().filePath(QStringLiteral("PDF"));
    // After -p, the -E enables the queue and lets it accept jobs; placed before -p it would ask
    // for encryption instead.
    const ToolRun add = RunTool(QStringLiteral("lpadmin"),
                                {QStringLiteral("-p"), queue->name_, QStringLiteral("-E"),
                                 QStringLiteral("-v"), uri, QStringLiteral("-m"), kDriver,
                                 QStringLiteral("-o"), QStringLiteral("Resolution=600dpi")});
    if (!add.ok) {
        *whyNot = QStringLiteral("CUPS refused to add a PDF queue: ") + add.output;
        return nullptr;
    }
    return queue;
}

// The queue goes first, since lpadmin needs a running scheduler, and the scheduler goes last.
CupsPdfQueue::~CupsPdfQueue() {
    if (!name_.isEmpty())
        RunTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name_});
    if (!configFile_.isEmpty())
        QFile::remove(configFile_);
    if (!tempDir_.isEmpty())
        QDir(tempDir_).removeRecursively();
    if (startedScheduler_) {
        QFile pidFile(kSchedulerPid);
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
            // An empty or unreadable number parses as 0, and kill would take 0 for our own process
            // group, -1 for every process we may signal, and 1 for init.
            if (pid > 1 && kill(pid, SIGTERM) == 0)
                WaitFor([] { return !SchedulerRuns(); }, 15000);
        }
    }
}

QString CupsPdfQueue::WaitForPdf(const QString& title, int timeoutMs, QString* log) const {
    QString found;
    const bool arrived = WaitFor(
        [&] {
            // The job is done when the queue holds nothing; cups-pdf has then closed the file.
            const ToolRun pending =
                RunTool(QStringLiteral("lpstat"), {QStringLiteral("-o"), name_});
            // A failed lpstat counts as "not yet", so a brief failure only costs another round.
            if (!pending.ok || !pending.output.isEmpty())
                return false;
            // Sorted newest first, so of several files whose names hold the title the latest is
            // returned.
            const QFileInfoList files =
                QDir(outDir_).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time);
            for (const QFileInfo& file : files) {
                if (file.fileName().contains(title, Qt::CaseInsensitive)) {
                    found = file.absoluteFilePath();
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    // `log` is filled only when no PDF came; on success it keeps what the caller had in it.
    if (!arrived && log) {
        *log =
            RunTool(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-W"),
                                               QStringLiteral("all"), QStringLiteral("-o"), name_})
                .output;
        QFile errors(QStringLiteral("/var/log/cups/error_log"));
        if (errors.open(QIODevice::ReadOnly))
            *log += QLatin1Char('\n') + QString::fromLocal8Bit(errors.readAll().right(4000));
    }
    return arrived ? found : QString();
}

} // namespace vimo::testing
