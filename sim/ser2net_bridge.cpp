/*
 * Runs ser2net as a child process that offers a serial device on a loopback TCP port. Starting
 * ends any earlier child, writes a configuration file, forks, and waits until the port shows up as
 * listening. The child's process id is the shared state: stopping signals and reaps that process,
 * then marks it as gone.
 */
#include "sim/ser2net_bridge.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sondeck::sim {

namespace {

using namespace std::chrono_literals;

// Whether something listens on TCP `port` of 127.0.0.1, from the system's
// table (a trial connection would make ser2net open the device).
bool listening(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(port));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        // State 0A is a listening socket. The table's heading line drops out because its second
        // field is no address.
        if (fields >> slot >> address >> remote >> state && address == local && state == "0A")
            return true;
    }
    return false;
}

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Waits up to `timeout` for child `pid` to end; true when it did.
bool reaped(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        // WNOHANG makes this a poll, since waitpid itself takes no time limit.
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

}  // namespace

uint16_t unusedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so bind picks a free one and getsockname reads it back. A failure
    // returns 0.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);  // bound, never listening: free again, refused until someone listens
    return port;
}

std::string Ser2NetBridge::program()
{
    if (const char* path = std::getenv("PATH")) {
        std::istringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':'))
            if (!folder.empty() && executable(folder + "/ser2net"))
                return folder + "/ser2net";
    }
    // These folders are often missing from an ordinary user's PATH, so they are tried after it.
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/local/sbin"})
        if (executable(std::string(folder) + "/ser2net"))
            return std::string(folder) + "/ser2net";
    return {};
}

Ser2NetBridge::Ser2NetBridge(std::string device, Mode mode, std::string folder)
    : device_(std::move(device)), mode_(mode), folder_(std::move(folder))
{
}

Ser2NetBridge::~Ser2NetBridge() { stop(); }

std::string Ser2NetBridge::url() const
{
    return std::string(mode_ == Mode::Raw ? "tcp" : "rfc2217") + "://127.0.0.1:" + std::to_string(port_);
}

bool Ser2NetBridge::start()
{
    stop();
    const std::string tool = program();
    if (tool.empty()) {
        error_ = "ser2net is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    // A port once chosen is kept, so the URL stays the same across restarts.
    if (port_ == 0)
        port_ = unusedLoopbackPort();
    const std::string config = folder_ + "/ser2net.yaml";
    {
        // The block closes the file, so its text is on disk before the child reads it.
        std::ofstream file(config, std::ios::trunc);
        file << "%YAML 1.1\n---\nconnection: &unit\n  accepter: " << (mode_ == Mode::Raw ? "" : "telnet(rfc2217),")
             << "tcp,127.0.0.1," << port_ << "\n  connector: serialdev," << device_
             << ",19200n81,local\n  options:\n    kickolduser: true\n    chardelay: "
             << (charDelay_ ? "true" : "false") << "\n";
        if (!file) {
            error_ = "cannot write " + config;
            return false;
        }
    }
    const std::string pidFile = folder_ + "/ser2net.pid";
    // With -n ser2net does not detach, so the forked process id remains the one that serves the
    // port and takes the signals.
    std::vector<std::string> args = {tool, "-n", "-u", "-c", config, "-P", pidFile};
    // These pointers refer to the strings in args, which must stay unchanged until execv. Building
    // them before the fork leaves the child no allocation to do.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Its chatter is of no use here.
        const int none = ::open("/dev/null", O_RDWR);
        if (none >= 0) {
            ::dup2(none, STDIN_FILENO);
            ::dup2(none, STDOUT_FILENO);
            ::dup2(none, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) {
        error_ = "ser2net could not be started";
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        if (listening(port_))
            return true;
        // This also catches a failed execv, where the child exits with 127. The child is reaped
        // here, so its id is cleared lest a later stop signal a process that reused it.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "ser2net ended at once (see " + config + ")";
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    error_ = "ser2net did not listen on 127.0.0.1:" + std::to_string(port_);
    stop();
    return false;
}

void Ser2NetBridge::stop()
{
    // The guard matters beyond saving work: kill with 0 signals the whole process group, and with
    // -1 every process it may reach.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    // SIGKILL cannot be caught, so the wait after it needs no time limit.
    if (!reaped(pid_, 3s)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

}  // namespace sondeck::sim
