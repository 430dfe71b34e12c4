#pragma once
// The emulator in the running program: its words and its sender live for the
// whole run (a CONFIG-mode entry from any thread can stop them), its window
// opens on request and is a view over them.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

namespace sondeck {

class EmulationSender;
class EmulatorModel;
class RecordingPlayWorker;
class EmulatorWindow;
class FeatureHost;

class EmulatorWiring : public QObject {
    Q_OBJECT
public:
    // Reads the words from the settings and registers the CONFIG-mode
    // stopper with the controller link; `host` must outlive this object.
    explicit EmulatorWiring(FeatureHost& host, QObject* parent = nullptr);
    ~EmulatorWiring() override;  // closes the window, unregisters the stopper

    // Opens the window (or brings it to the front); refused with an alert
    // while no port is open.
    void open();
    EmulatorWindow* window() const;  // nullptr when closed
    EmulatorModel& model() { return *model_; }
    EmulationSender& sender() { return *sender_; }
    RecordingPlayWorker& player() { return *player_; }

    // "Play recording...": asks for a recording and plays it into the port
    // (refused while the words are being sent), or stops the one playing.
    void playOrStop();
    // Plays `path` without asking; false (said in the window) when refused.
    bool playFile(const QString& path);

    // At exit: the sending ends at once (no last frame), the window keeps its
    // position and the words go back into the settings.
    void shutdown();

private:
    void onPlayProgress(double seconds, long long bytes, int pass);
    void onPlayDone(bool whole, const QString& text);

    FeatureHost& host_;
    std::unique_ptr<EmulatorModel> model_;
    std::unique_ptr<EmulationSender> sender_;
    std::unique_ptr<RecordingPlayWorker> player_;
    double playLength_ = 0;  // seconds of the recording playing
    int patternIndex_ = 0;
    QPointer<EmulatorWindow> window_;
    std::atomic<bool> windowOpen_{false};  // read by a procedure's thread
};

}  // namespace sondeck
