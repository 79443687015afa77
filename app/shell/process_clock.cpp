#include "app/shell/process_clock.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <ctime>
#include <unistd.h>

namespace vimo {

int64_t MillisecondsSinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The program's name (field 2) is in parentheses and may hold spaces and parentheses;
    // the fields after its last ')' start with field 3. The start time, field 22, counts
    // clock ticks since boot.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype kStartTime = 22 - 3;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    bool ok = false;
    const qulonglong startTicks =
        fields.size() > kStartTime ? fields[kStartTime].toULongLong(&ok) : 0;
    timespec now{};
    if (!ok || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const int64_t nowMs = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const int64_t startMs = int64_t(startTicks) * 1000 / ticksPerSecond;
    return nowMs >= startMs ? nowMs - startMs : -1;
}

} // namespace vimo
