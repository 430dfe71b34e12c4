#pragma once
// A raw serial client for the virtual unit's tests: opens the slave side of
// the unit's pseudo-terminal as the program would and reads with deadlines.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace sondeck::sim::test {

class PtyClient {
public:
    explicit PtyClient(const std::string& path);
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    // Writes every byte; false when the line is gone.
    bool write(std::string_view bytes);
    // Reads `count` bytes, or what came before a hang-up or `timeout`.
    // Bytes beyond what a read returns stay for the next read.
    std::string read(std::size_t count, std::chrono::milliseconds timeout);
    // Reads up to and including the first `marker` (everything that came on
    // hang-up or timeout).
    std::string readUntil(std::string_view marker, std::chrono::milliseconds timeout);
    // Reads up to and including the `lines`th line feed (everything that
    // came on hang-up or timeout).
    std::string readLines(int lines, std::chrono::milliseconds timeout);
    // Everything that arrives within `window` (for "nothing comes" checks).
    std::string readFor(std::chrono::milliseconds window);

    // True once a read saw the line hang up (EOF or EIO).
    bool hungUp() const { return hungUp_; }

private:
    // Reads what is there, waiting at most until `deadline`; false on timeout.
    bool readSome(std::string& into, std::chrono::steady_clock::time_point deadline);

    std::string take(std::size_t count);

    int fd_ = -1;
    std::string pending_;
    std::string error_;
    bool hungUp_ = false;
};

}  // namespace sondeck::sim::test
