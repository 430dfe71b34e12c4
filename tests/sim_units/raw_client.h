#pragma once
// The program's end of a virtual unit's line, as bare as it gets: the slave
// side of the pseudo-terminal opened raw, bytes written and read with
// deadlines.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace sondeck::sim::test {

class RawClient {
public:
    using Ms = std::chrono::milliseconds;

    explicit RawClient(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = "cannot open " + path + ": " + std::strerror(errno);
            return;
        }
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) {
            error_ = std::string("tcgetattr: ") + std::strerror(errno);
            return;
        }
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool ok() const { return fd_ >= 0 && error_.empty(); }
    const std::string& error() const { return error_; }

    bool write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until `done` says the bytes so far are enough or `timeout` passes.
    std::string readUntil(const std::function<bool(const std::string&)>& done, Ms timeout)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done(got)) {
            const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        return got;
    }
    std::string read(std::size_t count, Ms timeout)
    {
        return readUntil([count](const std::string& s) { return s.size() >= count; }, timeout);
    }
    // Reads until `text` has arrived (and returns everything read).
    std::string readThrough(std::string_view text, Ms timeout)
    {
        return readUntil([text](const std::string& s) { return s.find(text) != std::string::npos; }, timeout);
    }
    // Reads until `lines` lines ended by CR LF have arrived.
    std::string readLines(int lines, Ms timeout)
    {
        return readUntil(
            [lines](const std::string& s) {
                int n = 0;
                for (std::size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2))
                    ++n;
                return n >= lines;
            },
            timeout);
    }
    // Whatever arrives within `window` (for checking that nothing does).
    std::string readFor(Ms window)
    {
        return readUntil([](const std::string&) { return false; }, window);
    }

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace sondeck::sim::test
