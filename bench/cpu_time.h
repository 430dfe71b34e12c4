#pragma once
// CPU time as the benchmarks measure it: the whole process's, the calling
// thread's, and each thread's from the scheduler's own count in /proc.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/resource.h>

#include <ctime>
#include <vector>

namespace sondeck::bench {

// CPU time of this process (user and system, all threads), in milliseconds.
inline double cpuMs()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One thread of this process now: its id, its name and its time on a CPU
// so far in milliseconds (the scheduler's count, in nanoseconds).
struct TaskTime {
    QString tid;
    QByteArray name;
    double ms = 0;
};

inline std::vector<TaskTime> taskTimes()
{
    std::vector<TaskTime> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;  // ended meanwhile
        out.push_back({tid, comm.readAll().trimmed(), stat.readAll().split(' ').value(0).toDouble() / 1e6});
    }
    return out;
}

}  // namespace sondeck::bench
