/*
 * Runs a program with fork and exec and gathers its two outputs through pipes, of which the parent
 * keeps the reading ends. firstLine and waitExit read the same output pipe and add to the same
 * text, so a test can wait for a first line and later collect the rest. Once the child has been
 * reaped, exited_ keeps signal and the destructor from using a process id that may belong to
 * another process by then.
 */
#include "tests/support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/raw_io.h"

namespace sondeck::test {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildOptions& options)
{
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, which must not change from here to the exec.
    // The list is built before the fork, so the child need not allocate.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec drops the original descriptors when the program starts. The copies dup2 makes
    // onto 1 and 2 do not inherit the flag and stay open.
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    // A successful fork is all that started() reports: when the folder, the limit or the program
    // itself fails, the child exits with 127, which waitExit returns.
    pid_ = ::fork();
    if (pid_ == 0) {
        // No terminal to answer questions from: input is empty.
        const int none = ::open("/dev/null", O_RDONLY);
        if (none >= 0)
            ::dup2(none, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0)
            ::_exit(127);
        if (options.fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);  // kept across exec
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit is lowered; the hard limit stays as inherited.
            limit.rlim_cur = *options.fileSizeLimit;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        ::close(out_);
    if (err_ >= 0)
        ::close(err_);
}

std::string ChildProcess::firstLine(std::chrono::milliseconds timeout)
{
    std::string line;
    const auto deadline = Clock::now() + timeout;
    char c;
    // Reads one byte at a time so that whatever follows the line feed stays in the pipe for
    // waitExit. At the deadline or the end of output, the part of the line read so far is
    // returned.
    while (readWithDeadline(out_, &c, 1, deadline) == 1) {
        output_.push_back(c);
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return line;
}

void ChildProcess::signal(int sig)
{
    if (pid_ > 0 && !exited_)
        ::kill(pid_, sig);
}

int ChildProcess::waitExit(std::chrono::milliseconds timeout)
{
    // Both outputs are read to their ends, so a child that writes much to
    // one of them never blocks on a full pipe.
    const auto deadline = Clock::now() + timeout;
    bool outOpen = out_ >= 0;
    bool errOpen = err_ >= 0;
    char buffer[4096];
    while (outOpen || errOpen) {
        // Worked out anew each round, so that steady output cannot stretch the total wait past the
        // timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // exited_ is still false here, so the caller may wait again, and otherwise the destructor
        // kills the child.
        if (left <= 0)
            return -1;
        // poll ignores an entry whose descriptor is -1 and reports no events for it, which leaves
        // a finished pipe out.
        pollfd fds[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            // A hang-up also leads here: data left in the pipe is read first, and only a read of 0
            // bytes closes that side.
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                (i == 0 ? output_ : errors_).append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                (i == 0 ? outOpen : errOpen) = false;
        }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    // A child ended by a signal has no exit status, so it gives -1 just as a timeout does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace sondeck::test
