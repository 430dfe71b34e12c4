#pragma once
// sondeck-cli run as a person runs it: a process of its own, what it prints
// and its exit status; and a virtual unit on a pseudo-terminal for it to open.
// Every test program here defines SONDECK_CLI_TOOL, the built tool's path.
#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "tests/support/child_process.h"

namespace sondeck::test {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs sondeck-cli with `args` and waits at most `ends` for it to end.
inline CliResult runCli(const std::vector<std::string>& args, std::chrono::milliseconds ends = std::chrono::seconds(15),
                        const ChildOptions& options = {})
{
    ChildProcess child(SONDECK_CLI_TOOL, args, options);
    EXPECT_TRUE(child.started());
    CliResult r;
    r.status = child.waitExit(ends);
    r.out = child.output();
    r.err = child.errors();
    return r;
}

// A ".ipx" table of 65 counts from `first` by `step`, with a comment line.
inline QByteArray ipxOf(int first, int step)
{
    QByteArray text = "!test table\r\n";
    for (int i = 0; i < 65; ++i)
        text += QByteArray::number(first + i * step) + "\r\n";
    return text;
}

// A controller whose firmware flashes the normal way (not one for a rescue).
inline sim::ControllerOptions flashableController()
{
    sim::ControllerOptions o;
    o.version = 0x30;
    return o;
}

// Puts `unit` on a new pseudo-terminal, held by `line`.
inline void startUnitLine(std::unique_ptr<sim::PtyTransport>& line, sim::Unit& unit,
                          sim::TransportOptions options = {})
{
    line = std::make_unique<sim::PtyTransport>(unit, std::move(options));
    std::string error;
    ASSERT_TRUE(line->start(&error)) << error;
}

}  // namespace sondeck::test
