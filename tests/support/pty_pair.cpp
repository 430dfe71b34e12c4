/*
 * Makes a pseudo-terminal pair with a raw slave and moves bytes through its master. The
 * descriptors become members only when the whole setup has worked, so a failed pair stays at -1
 * and its reads and writes end at once. closeMaster() brings back that state for the master, and
 * the destructor goes through it too.
 */
#include "tests/support/pty_pair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "tests/support/raw_io.h"

namespace sondeck::test {

namespace {

QString systemError(const char* what)
{
    // Reads errno, so it must come right after the call that failed.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

PtyPair::PtyPair()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        error_ = systemError("openpty");
        return;
    }
    std::string why;
    // Raw mode belongs to the terminal, not the descriptor, so it also holds for others who open
    // the path.
    if (!makeRaw(slave, &why)) {
        error_ = QString::fromLocal8Bit(why);
        ::close(master);
        ::close(slave);
        return;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    master_ = master;
    slave_ = slave;
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (slave_ >= 0)
        ::close(slave_);
}

bool PtyPair::write(const QByteArray& bytes)
{
    return master_ >= 0 && writeAll(master_, std::string_view(bytes.constData(), size_t(bytes.size())));
}

QByteArray PtyPair::read(int count, std::chrono::milliseconds timeout)
{
    QByteArray got;
    // One deadline for the whole read: bytes that trickle in do not extend it.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (master_ >= 0 && got.size() < count) {
        char buffer[4096];
        // Never asks for more than is still missing, so a surplus stays in the terminal for the
        // next read.
        const size_t want = std::min<size_t>(sizeof buffer, size_t(count - got.size()));
        const long n = readWithDeadline(master_, buffer, want, until);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

QByteArray PtyPair::readUntilQuiet(std::chrono::milliseconds quiet)
{
    QByteArray got;
    for (;;) {
        // A round gathers for the whole of `quiet` unless 65536 bytes or a hang-up end it sooner;
        // only a round without bytes ends the loop.
        const QByteArray more = read(1 << 16, quiet);
        if (more.isEmpty())
            return got;
        got += more;
    }
}

void PtyPair::closeMaster()
{
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace sondeck::test
