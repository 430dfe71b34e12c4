#pragma once
// How a device procedure (command file, table transfer, re-flash,
// calibration, display EE transfer) tells whoever started it what it is
// doing. The procedure runs in a worker; the window implements this with
// widgets (carried to the GUI thread), `sondeck-cli` on standard output and
// error. One procedure, two faces.
//
// The boxes block the worker until they are answered. A face that is being
// closed (or a run being aborted) answers them at once, so a worker never
// waits on a box nobody will see.
#include <QString>

namespace sondeck {

class ProcedureReport {
public:
    virtual ~ProcedureReport() = default;

    // One of the procedure's status fields; a highlighted text is a message
    // that needs the user's eye (an error, an abort).
    virtual void status(int field, const QString& text, bool highlighted = false) = 0;
    // A line of the procedure's output (the command processor's output pane,
    // the re-flash trail).
    virtual void output(const QString& line) = 0;
    // The output starts afresh (a new run).
    virtual void clearOutput() = 0;
    // Work done so far of `total` (0 total: no measure known).
    virtual void progress(int done, int total) = 0;
    // The procedure starts or ends: the face enables its controls again.
    virtual void running(bool on) = 0;

    // An information box ("Sondeck Notice!"); returns when it was closed.
    virtual void notice(const QString& text) = 0;
    // A warning box (exclamation icon); returns when it was closed. It is the
    // user's chance to abort what follows.
    virtual void warning(const QString& text) = 0;
    // A Yes/No question; true for Yes. Unanswerable (closed, aborted): No.
    virtual bool question(const QString& title, const QString& text) = 0;
};

}  // namespace sondeck
