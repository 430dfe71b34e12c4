#pragma once
// A raw pseudo-terminal pair for tests: the code under test opens the slave
// path like a serial port, the test plays the device on the master side.
//
// The pair keeps a slave descriptor of its own open, so the master never sees
// "no slave" errors while the code under test closes and reopens the port,
// and so the test can read the line settings with tcgetattr.
#include <QByteArray>
#include <QString>

#include <chrono>

namespace sondeck::test {

class PtyPair {
public:
    PtyPair();  // opens the pair; check ok()
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    QString error() const { return error_; }  // why the pair could not be made

    QString slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    int slaveFd() const { return slave_; }

    // Writes all bytes to the master (the device "sends" them).
    bool write(const QByteArray& bytes);
    // Reads from the master until `count` bytes have come or `timeout` has
    // passed; returns what came.
    QByteArray read(int count, std::chrono::milliseconds timeout);
    // Everything that arrives until the line has been quiet for `quiet`.
    QByteArray readUntilQuiet(std::chrono::milliseconds quiet);

    // The device goes away: the slave side is hung up.
    void closeMaster();

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    QString error_;
};

}  // namespace sondeck::test
