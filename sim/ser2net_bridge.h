#pragma once
// A virtual unit reached over the network, as many installations reach a
// real one: Debian's ser2net serving the unit's pseudo-terminal on a TCP port
// of 127.0.0.1 (only there), in raw or RFC 2217 mode. The configuration is
// generated into a folder of the caller's; the server is stopped at the end
// (or by `stop`, to see a connection lost) and can be started again on the
// same port.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace sondeck::sim {

class Ser2NetBridge {
public:
    enum class Mode { Raw, Rfc2217 };

    // Serves `device` (opened by ser2net at 19200 baud, 8N1, no modem
    // lines) on a free port of 127.0.0.1; `folder` takes the configuration.
    Ser2NetBridge(std::string device, Mode mode, std::string folder);
    ~Ser2NetBridge();
    Ser2NetBridge(const Ser2NetBridge&) = delete;
    Ser2NetBridge& operator=(const Ser2NetBridge&) = delete;

    // ser2net's own default holds received bytes back until the line has
    // been quiet for two characters' time (at least 1 ms) before it sends
    // them on; Sondeck's recommended configuration turns that off
    // ("chardelay: false"), and so does the bridge unless asked. Takes
    // effect at the next `start`.
    void setCharDelay(bool on) { charDelay_ = on; }

    // Starts the server and waits until it listens; false with `error()`.
    bool start();
    // Ends the server (its clients see the connection closed).
    void stop();
    bool running() const { return pid_ > 0; }

    uint16_t port() const { return port_; }
    // "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    std::string url() const;
    const std::string& error() const { return error_; }

    // Where the ser2net program is; empty when it is not installed.
    static std::string program();

private:
    std::string device_;
    Mode mode_;
    std::string folder_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool charDelay_ = false;
    std::string error_;
};

// A port of 127.0.0.1 where nothing listens (a connection is refused).
uint16_t unusedLoopbackPort();

}  // namespace sondeck::sim
