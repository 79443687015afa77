#pragma once
// A real CUPS print queue for tests: the cups-pdf driver turns every job into a PDF file that
// the test reads back. The scheduler is started when none runs and the test is root, and
// stopped again at the end; the queue is the test's own and is removed with it.

#include <QString>
#include <QStringList>

#include <memory>

namespace vimo::testing {

// A program's run: whether it ended with status 0, and what it wrote (both outputs).
struct ToolRun {
    bool ok = false;
    QString output;
};
ToolRun RunTool(const QString& program, const QStringList& arguments, int timeoutMs = 30000);

class CupsPdfQueue {
public:
    // The queue, or null with the reason in `whyNot` (CUPS or cups-pdf not installed, no
    // scheduler and not root, the queue refused).
    static std::unique_ptr<CupsPdfQueue> Open(QString* whyNot);
    ~CupsPdfQueue();
    CupsPdfQueue(const CupsPdfQueue&) = delete;
    CupsPdfQueue& operator=(const CupsPdfQueue&) = delete;

    const QString& name() const { return name_; }
    // Waits until the queue has finished its jobs and returns the PDF of the job whose title
    // holds `title` (letters and digits only: cups-pdf rewrites other characters); empty when
    // none arrives within `timeoutMs`. The scheduler's account of the job is in `log`.
    QString WaitForPdf(const QString& title, int timeoutMs, QString* log) const;

private:
    CupsPdfQueue() = default;

    QString name_;
    QString outDir_;     // where cups-pdf writes this queue's files
    QString configFile_; // the queue's own cups-pdf configuration, when we could write one
    QString tempDir_;    // ours to remove
    bool startedScheduler_ = false;
};

} // namespace vimo::testing
