#pragma once
// A program run as a child process, as a person runs it, with its standard
// output and error output on pipes and nothing on its standard input.
#include <chrono>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace sondeck::test {

struct ChildOptions {
    std::string workingFolder;  // the child's current folder ("" the test's)
    // The most bytes any file may grow to (RLIMIT_FSIZE): a write past it
    // fails as on a full disk (the child ignores SIGXFSZ).
    std::optional<rlim_t> fileSizeLimit;
};

class ChildProcess {
public:
    // Starts `program` with `args`; check started().
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options = {});
    ~ChildProcess();  // a child still running is ended (SIGKILL) and waited for
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The first line of standard output, without its line feed.
    std::string firstLine(std::chrono::milliseconds timeout);

    void signal(int sig);

    // Waits for the process to end (its outputs close), collecting both, and
    // returns its exit status, or -1 when it did not end in time or was killed.
    int waitExit(std::chrono::milliseconds timeout);

    // Standard output so far (what firstLine read included) and error output.
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string output_;
    std::string errors_;
};

}  // namespace sondeck::test
