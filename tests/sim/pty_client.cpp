/*
 * Plays the program's end of a pseudo-terminal for the tests: it opens the device in raw mode,
 * sends bytes and collects the answers against deadlines. Input passes through readSome into
 * pending_, and the reading methods cut what they need off its front, so bytes beyond one answer
 * wait for the next call. On a timeout or hang-up they return what they have, which may be shorter
 * than asked. A failed open leaves fd_ at -1 and the reason in error_.
 */
#include "tests/sim/pty_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sondeck::sim::test {

using Clock = std::chrono::steady_clock;

PtyClient::PtyClient(const std::string& path)
{
    // O_NONBLOCK makes a full or empty line return EAGAIN, which the deadlines rely on; O_NOCTTY
    // keeps the device from becoming the test's controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    // Raw mode stops the terminal from echoing, translating carriage returns or acting on control
    // bytes, which would spoil byte-for-byte comparisons. The flush discards anything queued
    // before.
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) {
        error_ = "not a terminal: " + path;
        ::close(fd_);
        // Keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
        return;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
    ::tcflush(fd_, TCIOFLUSH);
}

PtyClient::~PtyClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Sends everything or returns false; a partial write continues from `done`. While the line is full
// it waits for room in steps of up to 100 ms, until five seconds have passed since the call.
bool PtyClient::write(std::string_view bytes)
{
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

// Makes one attempt to append input. True can also mean that nothing came (EAGAIN, EINTR), so the
// callers ignore the result and test hungUp_ and their deadline.
bool PtyClient::readSome(std::string& into, Clock::time_point deadline)
{
    if (hungUp_)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    // Clamped at 0 because a negative timeout would make poll wait forever.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        hungUp_ = true;
        return false;
    }
    return true;
}

std::string PtyClient::take(std::size_t count)
{
    count = std::min(count, pending_.size());
    std::string out = pending_.substr(0, count);
    pending_.erase(0, count);
    return out;
}

std::string PtyClient::read(std::size_t count, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (pending_.size() < count && !hungUp_ && Clock::now() < deadline)
        readSome(pending_, deadline);
    return take(count);
}

std::string PtyClient::readUntil(std::string_view marker, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Searches all of pending_ again after each read, since a marker may arrive split over two
        // chunks. Looking before the deadline test lets bytes from the last read still count.
        const auto at = pending_.find(marker);
        if (at != std::string::npos)
            return take(at + marker.size());
        if (hungUp_ || Clock::now() >= deadline)
            return take(pending_.size());
        readSome(pending_, deadline);
    }
}

std::string PtyClient::readLines(int lines, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Recounts from the front each time. For "v\r\n> 3C12\r\n" and two lines, `end` moves to 3
        // and then to 11, just past the second line feed.
        std::size_t end = 0;
        int found = 0;
        while (found < lines) {
            const auto lf = pending_.find('\n', end);
            if (lf == std::string::npos)
                break;
            end = lf + 1;
            ++found;
        }
        if (found == lines)
            return take(end);
        if (hungUp_ || Clock::now() >= deadline)
            return take(pending_.size());
        readSome(pending_, deadline);
    }
}

// Waits out the whole window even after bytes arrive, so an empty result means silence. Bytes left
// over from earlier calls are returned too.
std::string PtyClient::readFor(std::chrono::milliseconds window)
{
    const auto deadline = Clock::now() + window;
    while (!hungUp_ && Clock::now() < deadline)
        readSome(pending_, deadline);
    return take(pending_.size());
}

}  // namespace sondeck::sim::test
