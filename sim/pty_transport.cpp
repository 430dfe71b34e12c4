#include "sim/pty_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sondeck::sim {

namespace {

// Bytes kept for a line nobody reads before the oldest are thrown away, as a
// real line loses what no receiver takes.
constexpr std::size_t kMaxUnreadOutput = 256 * 1024;
// Bytes the program has written but a paced line has not yet carried; more
// than a line can carry is lost, as a sender's full transmit queue loses it.
constexpr std::size_t kMaxPendingInput = 64 * 1024;
// Pulling the cable: bytes already on the line still reach the client (a
// pty discards them when the master closes). The line closes once the client
// has read them, checked every few milliseconds, and after a second at most.
// Written bytes reach the slave's queue a little later, so an empty queue
// only counts once bytes were seen there or some time has passed.
constexpr auto kUnplugDrainLimit = std::chrono::seconds(1);
constexpr auto kUnplugSettle = std::chrono::milliseconds(100);
constexpr auto kUnplugDrainCheck = std::chrono::milliseconds(5);

std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

PtyTransport::PtyTransport(Unit& unit, TransportOptions options)
    : unit_(unit), options_(std::move(options)), transcript_(options_.transcriptLimit), injector_(options_.faults)
{
}

PtyTransport::~PtyTransport()
{
    stop();
}

bool PtyTransport::start(std::string* error)
{
    auto fail = [&](std::string message) {
        if (error)
            *error = std::move(message);
        closeAll();
        return false;
    };
    if (thread_.joinable())
        return fail("the line is already open");
    if (options_.faults.baud != 0 && !isSupportedBaud(options_.faults.baud))
        return fail("unsupported baud rate " + std::to_string(options_.faults.baud) + " (1200, 19200 or 38400)");

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return fail(errnoText("cannot open a pseudo-terminal"));
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        return fail(errnoText("cannot unlock the pseudo-terminal"));
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        return fail(errnoText("cannot name the pseudo-terminal"));
    slavePath_ = name;

    // Holding the slave open ourselves keeps the master readable while
    // clients come and go (no hang-up between them).
    slaveKeeper_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slaveKeeper_ < 0)
        return fail(errnoText("cannot open the pseudo-terminal's slave"));
    termios tio{};
    if (::tcgetattr(slaveKeeper_, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B19200);
        ::cfsetospeed(&tio, B19200);
        ::tcsetattr(slaveKeeper_, TCSANOW, &tio);
    }
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);

    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        return fail(errnoText("cannot make the wake-up event"));

    if (!options_.linkPath.empty()) {
        struct stat st{};
        if (::lstat(options_.linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
            return fail(options_.linkPath + " exists and is not a symbolic link; not replacing it");
        const std::string temp = options_.linkPath + ".new" + std::to_string(::getpid());
        ::unlink(temp.c_str());
        if (::symlink(slavePath_.c_str(), temp.c_str()) != 0)
            return fail(errnoText(("cannot make the link " + options_.linkPath).c_str()));
        if (::rename(temp.c_str(), options_.linkPath.c_str()) != 0) {
            const std::string message = errnoText(("cannot make the link " + options_.linkPath).c_str());
            ::unlink(temp.c_str());
            return fail(message);
        }
        linkMade_ = true;
    }

    const auto now = Clock::now();
    transcript_.restart(now);
    lastInput_ = lastOutput_ = now;
    stopRequested_ = false;
    unplugged_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void PtyTransport::stop()
{
    if (thread_.joinable()) {
        stopRequested_ = true;
        wake();
        thread_.join();
    }
    closeAll();
}

void PtyTransport::closeAll()
{
    closeFd(master_);
    closeFd(slaveKeeper_);
    closeFd(wakeFd_);
    if (linkMade_) {
        char target[256];
        const ssize_t n = ::readlink(options_.linkPath.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string_view(target, static_cast<std::size_t>(n)) == slavePath_)
            ::unlink(options_.linkPath.c_str());
        linkMade_ = false;
    }
}

void PtyTransport::setFaults(const LineFaults& faults)
{
    {
        std::lock_guard lock(unitMutex_);
        options_.faults = faults;
        injector_.setFaults(faults);
    }
    wake();
}

LineFaults PtyTransport::faults() const
{
    std::lock_guard lock(unitMutex_);
    return options_.faults;
}

void PtyTransport::wake()
{
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
    }
}

void PtyTransport::beginUnplug(Clock::time_point now)
{
    unplugging_ = true;
    unplugSeenQueued_ = false;
    unplugStarted_ = now;
    input_.clear();
    output_.clear();
    outbox_.clear();
}

bool PtyTransport::lineDrained(Clock::time_point now)
{
    int waiting = 0;
    if (slaveKeeper_ < 0 || ::ioctl(slaveKeeper_, FIONREAD, &waiting) != 0)
        return true;
    if (waiting > 0) {
        unplugSeenQueued_ = true;
        return false;
    }
    return unplugSeenQueued_ || now - unplugStarted_ >= kUnplugSettle;
}

void PtyTransport::unplug()
{
    unplugging_ = false;
    unplugged_ = true;  // before the client can see the hang-up
    closeFd(master_);
    closeFd(slaveKeeper_);
    input_.clear();
    output_.clear();
    outbox_.clear();
}

void PtyTransport::deliverInput(Clock::time_point now)
{
    while (master_ >= 0 && !unplugging_ && !input_.empty() && input_.front().at <= now) {
        const Timed in = input_.front();
        input_.pop_front();
        transcript_.recordReceived(in.byte, in.at, unit_.takesCommandLines());
        unit_.receive(in.byte, in.at, outbox_);
        ++receivedTotal_;
        if (options_.faults.unplugAfterReceived && receivedTotal_ >= *options_.faults.unplugAfterReceived)
            beginUnplug(now);
    }
}

void PtyTransport::collectOutput(Clock::time_point now)
{
    if (master_ < 0 || unplugging_)
        return;
    // A unit's unprompted output (data frames, prompts) waits until a paced
    // line has carried what is already on it, as a real transmitter does: a
    // stream faster than the line then skips frames instead of piling up a
    // backlog that would hold every reply back.
    if (unit_.nextWake() <= now && lineFree(now))
        unit_.poll(now, outbox_);
    const auto delay = std::chrono::duration_cast<Clock::duration>(options_.faults.replyDelay);
    const std::string due = outbox_.takeDue(now - delay);
    if (due.empty() || options_.faults.silent)
        return;
    const Clock::duration perByte = byteTime(options_.faults.baud);
    for (char c : due) {
        const auto b = injector_.apply(static_cast<uint8_t>(c));
        if (!b)
            continue;
        Clock::time_point at = now;
        if (perByte > Clock::duration::zero()) {
            // A byte has arrived once its last bit is on the wire.
            at = std::max(now, lastOutput_) + perByte;
            lastOutput_ = at;
        }
        output_.push_back({at, *b});
    }
    while (output_.size() > kMaxUnreadOutput)
        output_.pop_front();
}

bool PtyTransport::writeOutput(Clock::time_point now)
{
    std::string chunk;
    for (const auto& o : output_) {
        if (o.at > now)
            break;
        chunk.push_back(static_cast<char>(o.byte));
    }
    if (options_.faults.unplugAfterSent) {
        const std::size_t limit = *options_.faults.unplugAfterSent;
        chunk.resize(std::min(chunk.size(), limit > sentTotal_ ? limit - sentTotal_ : std::size_t{0}));
    }
    std::size_t written = 0;
    while (written < chunk.size()) {
        const ssize_t n = ::write(master_, chunk.data() + written, chunk.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;  // EAGAIN: the slave's buffer is full; wait until it drains
        }
        written += static_cast<std::size_t>(n);
    }
    if (written > 0) {
        transcript_.recordSent(std::string_view(chunk.data(), written), now);
        output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(written));
        sentTotal_ += written;
    }
    if (options_.faults.unplugAfterSent && sentTotal_ >= *options_.faults.unplugAfterSent) {
        beginUnplug(now);
        return true;
    }
    return written == chunk.size();
}

void PtyTransport::readInput(Clock::time_point now)
{
    uint8_t buffer[4096];
    const Clock::duration perByte = byteTime(options_.faults.baud);
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        for (ssize_t i = 0; i < n && input_.size() < kMaxPendingInput; ++i) {
            Clock::time_point at = now;
            if (perByte > Clock::duration::zero()) {
                at = std::max(now, lastInput_) + perByte;
                lastInput_ = at;
            }
            input_.push_back({at, buffer[i]});
        }
    }
}

bool PtyTransport::lineFree(Clock::time_point now) const
{
    return byteTime(options_.faults.baud) == Clock::duration::zero() || lastOutput_ <= now;
}

Clock::time_point PtyTransport::nextDeadline(bool includeOutput) const
{
    auto next = Clock::time_point::max();
    if (master_ < 0)
        return next;
    if (!input_.empty())
        next = std::min(next, input_.front().at);
    auto wake = unit_.nextWake();
    if (wake != Clock::time_point::max() && byteTime(options_.faults.baud) > Clock::duration::zero())
        wake = std::max(wake, lastOutput_);
    next = std::min(next, wake);
    const auto due = outbox_.nextDue();
    if (due != Clock::time_point::max())
        next = std::min(next, due + std::chrono::duration_cast<Clock::duration>(options_.faults.replyDelay));
    if (includeOutput && !output_.empty())
        next = std::min(next, output_.front().at);
    return next;
}

void PtyTransport::run()
{
    bool blocked = false;  // the slave's buffer was full at the last write
    while (!stopRequested_) {
        Clock::time_point deadline;
        int masterFd;
        {
            std::lock_guard lock(unitMutex_);
            const auto now = Clock::now();
            deliverInput(now);
            collectOutput(now);
            blocked = false;
            if (master_ >= 0 && !unplugging_ && !output_.empty())
                blocked = !writeOutput(now) && !output_.empty() && output_.front().at <= now;
            // While the slave's buffer is full, POLLOUT says when to write again.
            deadline = nextDeadline(!blocked);
            if (unplugging_) {
                if (lineDrained(now) || now - unplugStarted_ >= kUnplugDrainLimit)
                    unplug();
                else
                    deadline = now + kUnplugDrainCheck;
            }
            masterFd = master_;
        }

        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {masterFd, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0}};
        const nfds_t count = masterFd >= 0 ? 2 : 1;
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (deadline != Clock::time_point::max()) {
            const auto now = Clock::now();
            const auto left = deadline <= now ? Clock::duration::zero() : deadline - now;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeoutPtr = &timeout;
        }
        const int ready = ::ppoll(fds, count, timeoutPtr, nullptr);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] const auto n = ::read(wakeFd_, &value, sizeof value);
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            std::lock_guard lock(unitMutex_);
            if (master_ >= 0)
                readInput(Clock::now());
            if (unplugging_)
                input_.clear();  // the cable is out
        }
        if (count == 2 && (fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) {
            // Should not happen while the slave is held open; do not spin on it.
            std::lock_guard lock(unitMutex_);
            unplug();
        }
    }
}

}  // namespace sondeck::sim
