/*
 * Opens a terminal path raw and non-blocking, then serves every kind of read through one loop,
 * readTo(). Each public read supplies only a rule that looks at the bytes taken in so far and says
 * how many to hand out. The loop asks the rule, adds what readWithDeadline() delivers to pending_
 * and asks again, and take() cuts the result off the front. A hang-up is remembered, and later
 * reads are then answered from pending_ alone.
 */
#include "tests/support/pty_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/raw_io.h"

namespace sondeck::test {

using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kNotYet = std::string::npos;

}  // namespace

PtyClient::PtyClient(const std::string& path)
{
    // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_NONBLOCK makes a
    // full line return EAGAIN, so writeAll() can wait with its timeout.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    std::string why;
    if (!makeRaw(fd, &why)) {
        error_ = path + ": " + why;
        ::close(fd);
        return;
    }
    // Set only once raw mode is in place, so ok() is false after either failure and the destructor
    // has nothing to close.
    fd_ = fd;
}

PtyClient::~PtyClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool PtyClient::write(std::string_view bytes)
{
    return fd_ >= 0 && writeAll(fd_, bytes);
}

std::string PtyClient::take(std::size_t count)
{
    count = std::min(count, pending_.size());
    std::string out = pending_.substr(0, count);
    pending_.erase(0, count);
    return out;
}

std::string PtyClient::readTo(const std::function<std::size_t(const std::string&)>& end, Clock::time_point deadline)
{
    for (;;) {
        // Asked before the hang-up and deadline checks, so bytes already pending can satisfy a
        // read even with a timeout of zero.
        const std::size_t at = end(pending_);
        if (at != kNotYet)
            return take(at);
        if (fd_ < 0 || hungUp_ || Clock::now() >= deadline)
            return take(pending_.size());
        char buffer[4096];
        const long n = readWithDeadline(fd_, buffer, sizeof buffer, deadline);
        if (n > 0)
            pending_.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0)
            hungUp_ = true;
    }
}

std::string PtyClient::read(std::size_t count, Ms timeout)
{
    return readTo([count](const std::string& s) { return s.size() >= count ? count : kNotYet; },
                  Clock::now() + timeout);
}

std::string PtyClient::readUntil(std::string_view marker, Ms timeout)
{
    return readTo(
        [marker](const std::string& s) {
            // Searching from the start each time finds a marker split between two reads.
            const auto at = s.find(marker);
            return at == std::string::npos ? kNotYet : at + marker.size();
        },
        Clock::now() + timeout);
}

std::string PtyClient::readUntil(const std::function<bool(const std::string&)>& done, Ms timeout)
{
    return readTo([&done](const std::string& s) { return done(s) ? s.size() : kNotYet; }, Clock::now() + timeout);
}

std::string PtyClient::readLines(int lines, Ms timeout)
{
    return readTo(
        [lines](const std::string& s) {
            std::size_t end = 0;
            for (int found = 0; found < lines; ++found) {
                const auto lf = s.find('\n', end);
                if (lf == std::string::npos)
                    return kNotYet;
                // For two lines in "a\nb\nc", `end` goes to 2 and then 4, and "c" stays pending.
                end = lf + 1;
            }
            return end;
        },
        Clock::now() + timeout);
}

std::string PtyClient::readFor(Ms window)
{
    // The rule is never satisfied, so bytes left over from earlier reads are returned too.
    return readTo([](const std::string&) { return kNotYet; }, Clock::now() + window);
}

}  // namespace sondeck::test
