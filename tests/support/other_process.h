#pragma once
// Other programs on a line, as child processes: one that has a serial
// device open and reads it as a terminal program does, and a one-off open
// by an ordinary user.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <sys/types.h>

namespace sondeck::test {

class DeviceReader {
public:
    enum class Waits {
        InRead,  // sits in a blocking read (one byte wakes it), as cat does
        InPoll,  // waits in poll() and then reads, as terminal programs do
    };

    // Starts a child process with the command name `name` (at most 15
    // characters) that opens `path` and reads whatever arrives, until it is
    // ended or the line hangs up. Check ok().
    DeviceReader(const QString& path, const QByteArray& name, Waits waits);
    ~DeviceReader();  // ends the child (SIGKILL) and waits for it
    DeviceReader(const DeviceReader&) = delete;
    DeviceReader& operator=(const DeviceReader&) = delete;

    bool ok() const { return pid_ > 0 && error_.isEmpty(); }
    QString error() const { return error_; }
    qint64 pid() const { return pid_; }

    // The bytes the child has read, once nothing more came for `quiet`.
    QByteArray taken(std::chrono::milliseconds quiet);

private:
    pid_t pid_ = -1;
    int bytes_ = -1;  // what the child reads, passed on
    QString error_;
};

// Opens `path` for reading and writing as an ordinary user would (in a
// child process; run as root, the child becomes user nobody) and closes it
// again. Returns 0 when the open succeeded, else its errno; -1 when the
// child could not be run.
int openAsOrdinaryUser(const QString& path);

}  // namespace sondeck::test
