/*
 * Puts terminals in raw mode and moves bytes with poll() against an absolute deadline, so retries
 * after a signal or a partial write share the same time. Writing tries first and polls only when
 * the line is full; reading polls first and then lets read() tell data from a hang-up.
 */
#include "tests/support/raw_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sondeck::test {

namespace {

using Clock = std::chrono::steady_clock;

// The poll timeout until `deadline`, rounded up so a wait never ends early
// and spins on a deadline less than a millisecond away.
int pollTimeout(Clock::time_point deadline)
{
    // 0.3 ms left becomes 1 ms. A deadline already past is held at 0, because poll() takes a
    // negative timeout as "wait for ever".
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

void setError(std::string* error, const char* what)
{
    if (error)
        *error = std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool makeRaw(int fd, std::string* error)
{
    // The present settings are read first because cfmakeraw() changes only some of them; the
    // others, such as the speed, must carry over.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        setError(error, "tcgetattr");
        return false;
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        setError(error, "tcsetattr");
        return false;
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            // A write may take only part: if 6 of 10 bytes went out, the next round sends the
            // other 4.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < deadline) {
            // The result of poll() is not needed, since the next write shows whether there is
            // room.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, pollTimeout(deadline));
            continue;
        }
        return false;
    }
    return true;
}

long readWithDeadline(int fd, char* buffer, std::size_t size, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // With the deadline past this still polls once, so bytes already waiting are returned.
        const int ready = ::poll(&p, 1, pollTimeout(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        // Readable, hung up or failed: the read tells which.
        const ssize_t n = ::read(fd, buffer, size);
        if (n > 0)
            return static_cast<long>(n);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Without this check, a descriptor that keeps polling ready but yields nothing would
            // loop past the deadline.
            if (Clock::now() >= deadline)
                return 0;
            continue;
        }
        return -1;
    }
}

}  // namespace sondeck::test
