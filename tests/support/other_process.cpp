/*
 * Does things to a serial line from another process: one that keeps reading it and passes on what
 * it took, and one that only tries to open it as an unprivileged user. The reader reports through
 * two pipes, one for the single result of opening the line and one for the bytes read. Its
 * constructor waits for that result, so when it returns without an error the line is already open
 * in the other process. The destructor kills the reader and reaps it.
 */
#include "tests/support/other_process.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/raw_io.h"

namespace sondeck::test {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the constructor waits for the child to report on opening the line.
constexpr auto kStarts = std::chrono::seconds(5);
// Serves as both the user id and the group id.
constexpr uid_t kNobody = 65534;

QString systemError(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// Closes every descriptor the child inherited but `a` and `b` (a < b) and
// the standard ones: a program of its own holds nothing of the test's, such
// as the master side of the test's line.
void closeInherited(int a, int b)
{
    ::syscall(SYS_close_range, 3u, unsigned(a - 1), 0u);
    ::syscall(SYS_close_range, unsigned(a + 1), unsigned(b - 1), 0u);
    ::syscall(SYS_close_range, unsigned(b + 1), ~0u, 0u);
}

// The child's loop. Only async-signal-safe calls: the parent has threads.
[[noreturn]] void readForever(int fd, int out, DeviceReader::Waits waits)
{
    char buffer[4096];
    for (;;) {
        if (waits == DeviceReader::Waits::InRead) {
            // Whoever opened the line last may have set it to return at once
            // when nothing is waiting: wait for one byte, as cat would.
            termios tio{};
            // VMIN 1 with VTIME 0 makes read block until a byte is there. With VMIN 0 it could
            // return 0 at once and this loop would spin. The settings are checked before every
            // read, since another program may change them in between, and written only when they
            // differ.
            if (::tcgetattr(fd, &tio) == 0 && (tio.c_cc[VMIN] != 1 || tio.c_cc[VTIME] != 0)) {
                tio.c_cc[VMIN] = 1;
                tio.c_cc[VTIME] = 0;
                ::tcsetattr(fd, TCSANOW, &tio);
            }
        } else {
            // Waits without a time limit. The line was opened non-blocking for this mode, so the
            // read after a wake cannot hang if somebody else took the bytes first.
            pollfd line{fd, POLLIN, 0};
            if (::poll(&line, 1, -1) < 0) {
                if (errno == EINTR)
                    continue;
                ::_exit(1);
            }
            if (line.revents & (POLLHUP | POLLERR | POLLNVAL))
                ::_exit(0);
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read of 0 bytes matches neither branch and simply goes round again, as do EINTR and
        // EAGAIN; other read errors end the process.
        if (n > 0) {
            if (::write(out, buffer, size_t(n)) < 0)
                ::_exit(1);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            ::_exit(0);  // hung up
        }
    }
}

}  // namespace

DeviceReader::DeviceReader(const QString& path, const QByteArray& name, Waits waits)
{
    // Path and name are converted before the fork, because the child may not allocate memory while
    // copied locks could be held by threads it does not have.
    const QByteArray native = QFile::encodeName(path);
    // Linux keeps 15 characters of a process name plus the closing zero.
    const QByteArray command = name.left(15);
    int ready[2];
    int bytes[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error_ = systemError("pipe", errno);
        return;
    }
    if (::pipe2(bytes, O_CLOEXEC) != 0) {
        error_ = systemError("pipe", errno);
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::prctl(PR_SET_NAME, command.constData());
        // Only the two writing ends are kept. With 6 and 8, for example, 3 to 5, 7, and 9 upwards
        // are closed, which includes the child's copies of the reading ends.
        closeInherited(std::min(ready[1], bytes[1]), std::max(ready[1], bytes[1]));
        // O_NOCTTY keeps the line from becoming the child's controlling terminal.
        const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | (waits == Waits::InPoll ? O_NONBLOCK : 0));
        // 0 stands for an opened line, otherwise the error number goes to the parent, which turns
        // it into text.
        const int status = fd < 0 ? errno : 0;
        if (::write(ready[1], &status, sizeof status) != sizeof status || fd < 0)
            ::_exit(1);
        readForever(fd, bytes[1], waits);
    }
    ::close(ready[1]);
    ::close(bytes[1]);
    // With the parent's copies of the writing ends closed, a read here meets the end of the pipe
    // once the child is gone instead of waiting for more.
    bytes_ = bytes[0];
    if (pid_ < 0) {
        error_ = systemError("fork", errno);
        ::close(ready[0]);
        return;
    }
    int status = -1;
    const long n = readWithDeadline(ready[0], reinterpret_cast<char*>(&status), sizeof status, Clock::now() + kStarts);
    ::close(ready[0]);
    // Too few bytes mean that the child died or ran out of time before reporting; a full report
    // other than 0 is the error from opening the line.
    if (n != long(sizeof status))
        error_ = QStringLiteral("the reading process did not start");
    else if (status != 0)
        error_ = systemError("the reading process cannot open the line", status);
}

DeviceReader::~DeviceReader()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (bytes_ >= 0)
        ::close(bytes_);
}

// Every read gets a fresh deadline, so `quiet` is a pause between bytes and not a total: with 100
// ms, bytes arriving every 50 ms keep the collection going. It returns once a read brings nothing
// or the pipe has ended.
QByteArray DeviceReader::taken(std::chrono::milliseconds quiet)
{
    QByteArray got;
    char buffer[4096];
    for (;;) {
        const long n = readWithDeadline(bytes_, buffer, sizeof buffer, Clock::now() + quiet);
        if (n <= 0)
            return got;
        got.append(buffer, n);
    }
}

// Returns 0 when the line could be opened, the error number when it could not (13, EACCES, for
// lack of permission on Linux), and -1 when the attempt itself could not be made.
int openAsOrdinaryUser(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Rights are given up only when there are root rights to lose. The groups go first and the
    // user id last, since after setuid the process could no longer change its groups.
    const bool root = ::geteuid() == 0;
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Raw system calls: the C library's wrappers coordinate threads the
        // child does not have.
        if (root && (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, kNobody) != 0
                     || ::syscall(SYS_setuid, kNobody) != 0))
            ::_exit(255);
        // Non-blocking, so that opening does not wait for a carrier signal on the line.
        const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            ::_exit(errno & 0xFF);
        ::close(fd);
        ::_exit(0);
    }
    int status = 0;
    // 255 is kept for a failure to drop the rights, so it is not mistaken for an error from
    // opening the line.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace sondeck::test
