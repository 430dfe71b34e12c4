/*
 * Carries termination signals from a signal handler into the Qt event loop through a socket pair.
 * The handler writes the signal number as one byte, and the notifier wakes onReadable, which emits
 * it. The descriptors are globals because a handler gets no object to work on.
 */
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sondeck {

namespace {

constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};

// The handler's end and the event loop's end of the wake-up pair.
int g_writeFd = -1;
int g_readFd = -1;

extern "C" void onTerminationSignal(int signalNumber)
{
    // Only async-signal-safe calls here. From now on a repeat of any of the
    // signals takes its default course.
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &dflt, nullptr);
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    if (g_writeFd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // Both ends must be in place before the handler is installed below. A second object finds
    // g_writeFd set and stays without a notifier.
    g_writeFd = fds[0];
    g_readFd = fds[1];
    notifier_ = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    // The handlers go before the descriptors are closed, so that none writes to a closed one.
    for (int s : kSignals)
        ::sigaction(s, &dflt, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(g_readFd);
    ::close(g_writeFd);
    g_readFd = g_writeFd = -1;
}

void TerminationSignals::onReadable()
{
    char byte = 0;
    // The read end does not block, so the loop ends once the pair is empty.
    while (::read(g_readFd, &byte, 1) == 1)
        emit terminationRequested(int(static_cast<unsigned char>(byte)));
}

}  // namespace sondeck
