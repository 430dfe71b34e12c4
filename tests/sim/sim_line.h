#pragma once
// A virtual unit on its pseudo-terminal with a raw client on the other side,
// as the tests of the transport, the controller and the tool need it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "sim/pty_transport.h"
#include "tests/support/pty_client.h"

namespace sondeck::sim::test {

using namespace std::chrono_literals;
using sondeck::test::PtyClient;

// Line options with the faults `set` chooses.
template <typename F>
TransportOptions lineWith(F&& set)
{
    TransportOptions options;
    set(options.faults);
    return options;
}

// Generous: "it arrives" waits must hold on a loaded machine.
inline constexpr std::chrono::milliseconds kArrives = 5s;

class SimLine {
public:
    // Starts `unit` on a pty and opens a client on it; check with
    // ASSERT_TRUE(line.ok()) << line.error().
    explicit SimLine(Unit& unit, TransportOptions options = {}) : transport(unit, std::move(options))
    {
        if (!transport.start(&error_))
            return;
        client = std::make_unique<PtyClient>(transport.slavePath());
        if (!client->ok())
            error_ = client->error();
    }
    ~SimLine() { transport.stop(); }

    bool ok() const { return client && client->ok(); }
    const std::string& error() const { return error_; }

    // Sends `command` + CR and returns the echo and reply lines.
    std::string exchange(std::string_view command, int lines = 2)
    {
        client->write(std::string(command) + "\r");
        return client->readLines(lines, kArrives);
    }

    PtyTransport transport;
    std::unique_ptr<PtyClient> client;

private:
    std::string error_;
};

}  // namespace sondeck::sim::test
