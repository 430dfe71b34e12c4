#pragma once
// Raw byte I/O on a terminal or pseudo-terminal descriptor, shared by the
// tests' two ends of a line: the device side (PtyPair, on the master) and
// the program side (PtyClient, on the slave).
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace sondeck::test {

// Puts the terminal `fd` in raw mode: 8 bits, no echo, no line editing, no
// translation of CR or LF. False (and why in `error`) when it cannot.
bool makeRaw(int fd, std::string* error = nullptr);

// Writes every byte of `bytes`, waiting while the line is full but no longer
// than `timeout`. False when the line failed or stayed full.
bool writeAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Waits until `fd` has bytes or `deadline` passes, then reads at most `size`
// of them into `buffer`. Returns how many it read, 0 when the deadline passed
// with nothing, -1 when the line hung up (EOF, EIO) or failed.
long readWithDeadline(int fd, char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline);

}  // namespace sondeck::test
