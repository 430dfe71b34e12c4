#pragma once
// The program's end of a line, as bare as it gets: a serial device path (the
// slave side of a virtual unit's pseudo-terminal, or a link to it) opened
// raw, bytes written and read with deadlines.
//
// Bytes a read has taken in but does not return stay for the next read, so
// a sequence of reads sees every byte once and in order.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace sondeck::test {

class PtyClient {
public:
    using Ms = std::chrono::milliseconds;

    explicit PtyClient(const std::string& path);  // check ok()
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }  // why it could not open

    // Writes every byte; false when the line is gone.
    bool write(std::string_view bytes);

    // Reads `count` bytes, or what came before a hang-up or `timeout`.
    std::string read(std::size_t count, Ms timeout);
    // Reads up to and including the first `marker` (everything that came on
    // hang-up or timeout).
    std::string readUntil(std::string_view marker, Ms timeout);
    // Reads until `done` says the bytes so far are enough, and returns all
    // of them (everything that came on hang-up or timeout).
    std::string readUntil(const std::function<bool(const std::string&)>& done, Ms timeout);
    // Reads up to and including the `lines`th line feed (everything that
    // came on hang-up or timeout).
    std::string readLines(int lines, Ms timeout);
    // Everything that arrives within `window` (for "nothing comes" checks).
    std::string readFor(Ms window);

    // True once a read saw the line hang up (EOF or EIO).
    bool hungUp() const { return hungUp_; }

private:
    // Reads until `end` finds the end of what is wanted in the bytes taken
    // in (npos: not yet) and returns up to there; everything taken in on
    // hang-up or at `deadline`.
    std::string readTo(const std::function<std::size_t(const std::string&)>& end,
                       std::chrono::steady_clock::time_point deadline);
    std::string take(std::size_t count);

    int fd_ = -1;
    std::string pending_;  // taken in, not yet returned
    std::string error_;
    bool hungUp_ = false;
};

}  // namespace sondeck::test
