#pragma once
// When the bytes received on the link are next handed to the Terminal tab.
// Each pass lays out and repaints the new text, so while bytes keep coming
// the passes keep a steady visual rate (at most one per `kSpacingMs`) and
// take whatever arrived in between. A pass costs about the same however
// little it adds, so the spacing sets the tab's CPU on a live line: at 200 ms
// it is about 1.3 % of a core, at 100 ms 2.2 %; the first bytes after a quiet spell (a
// typed command's reply) are shown after `kFirstDelayMs`, long enough for
// the rest of a short reply to arrive with them. No byte waits longer than
// `kSpacingMs` for its pass.
//
// Times are milliseconds on one steady clock; the caller runs the timer.
#include <QtGlobal>

namespace sondeck {

class RenderPacer {
public:
    static constexpr int kFirstDelayMs = 10;
    static constexpr int kSpacingMs = 200;

    // How long from `now` until the pass for bytes that arrived at `now`
    // while no pass was due: `kFirstDelayMs` after a quiet spell, otherwise
    // what is left of `kSpacingMs` since the last pass.
    int delayFor(qint64 now) const;
    // A pass began at `now`.
    void passed(qint64 now);

private:
    bool passedOnce_ = false;
    qint64 lastPass_ = 0;
};

}  // namespace sondeck
