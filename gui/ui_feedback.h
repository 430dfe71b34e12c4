#pragma once
// How Sondeck talks to the user: the main window's three-field status bar
// and the four message boxes (notice, warning, question, input).
//
// Field 0 carries the current message, written either normally or as an
// alert: an alert paints the whole bar light yellow (255, 255, 170) and
// beeps, and the colour stays until the next normal write to field 0.
// Fields 1 and 2 are written without touching the colour.
//
// Status writes may come from any thread; they are carried to the GUI thread
// in batches at most every `kWorkerWriteSpacingMs` (the last text of each
// field wins), so a worker's thousand exchanges cost a few repaints.
// The boxes go through a `BoxPresenter` so that tests can answer them.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

class QLabel;
class QMessageBox;
class QStatusBar;
class QWidget;

namespace sondeck {

class SpacedHandover;

// Shows the message boxes and sounds the beep. Texts use CR LF between
// lines, as everywhere in Sondeck; a presenter shows them as line breaks.
class BoxPresenter {
public:
    virtual ~BoxPresenter() = default;
    // Titled "Sondeck Notice!", one OK button.
    virtual void notice(QWidget* parent, const QString& text) = 0;
    // Titled "Sondeck", exclamation icon.
    virtual void warning(QWidget* parent, const QString& text) = 0;
    // Yes/No; true on Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // A line of text; nothing when cancelled.
    virtual std::optional<QString> input(QWidget* parent, const QString& title, const QString& prompt,
                                         const QString& initial) = 0;
    // The font chooser, opened on `current`; nothing when cancelled.
    virtual std::optional<QFont> chooseFont(QWidget* parent, const QFont& current) = 0;
    // The system beep of an alert or a refusal.
    virtual void beep() = 0;

    // A box that leaves every window usable while it is open, as a worker's
    // boxes are (the ABORT button stays live). `closed` runs on the GUI
    // thread once the box is closed, by the user or by `closeModeless`.
    // Returns a token for `closeModeless`. By default the box is shown as
    // `notice`/`warning` would show it and counts as closed at once.
    enum class BoxKind { Notice, Warning };
    virtual int openModeless(BoxKind kind, const QString& text, std::function<void()> closed);
    virtual void closeModeless(int token);

    // The open-file dialog, starting at `start`, with `filters` such as
    // "Command File (*.ccf)"; `filterIndex` is the pattern shown first and
    // becomes the one chosen. Nothing when cancelled.
    virtual std::optional<QString> openFileName(QWidget* parent, const QString& title, const QString& start,
                                                const QStringList& filters, int* filterIndex);
    // As `openFileName`, but a name typed without its suffix is let through
    // (the caller completes it, ".ccf" say), whether or not a file of
    // exactly that name exists.
    virtual std::optional<QString> openFileNameToComplete(QWidget* parent, const QString& title, const QString& start,
                                                          const QStringList& filters, int* filterIndex);
    // The colour chooser, opened on `current`; nothing when cancelled.
    virtual std::optional<QColor> chooseColour(QWidget* parent, const QColor& current);
    // The save-file dialog, as `openFileName`.
    virtual std::optional<QString> saveFileName(QWidget* parent, const QString& title, const QString& start,
                                                const QStringList& filters, int* filterIndex);
    // A text to read and copy in a window of its own that leaves the others
    // usable. By default it is shown as `notice` shows it.
    virtual void showText(QWidget* parent, const QString& title, const QString& text);
};

// The platform's message boxes and font chooser.
class DialogBoxPresenter : public BoxPresenter {
public:
    // The program is ending: the box open now is cancelled, and every later
    // box is answered at once as if cancelled (No, nothing chosen), so that
    // none can hold the shut-down. GUI thread.
    void dismissAll();
    bool dismissing() const { return dismissing_; }

    void notice(QWidget* parent, const QString& text) override;
    void warning(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> input(QWidget* parent, const QString& title, const QString& prompt,
                                 const QString& initial) override;
    std::optional<QFont> chooseFont(QWidget* parent, const QFont& current) override;
    void beep() override;
    int openModeless(BoxKind kind, const QString& text, std::function<void()> closed) override;
    void closeModeless(int token) override;
    std::optional<QString> saveFileName(QWidget* parent, const QString& title, const QString& start,
                                        const QStringList& filters, int* filterIndex) override;
    std::optional<QString> openFileName(QWidget* parent, const QString& title, const QString& start,
                                        const QStringList& filters, int* filterIndex) override;
    std::optional<QString> openFileNameToComplete(QWidget* parent, const QString& title, const QString& start,
                                                  const QStringList& filters, int* filterIndex) override;
    std::optional<QColor> chooseColour(QWidget* parent, const QColor& current) override;
    void showText(QWidget* parent, const QString& title, const QString& text) override;

private:
    bool dismissing_ = false;
    int nextToken_ = 1;
    std::map<int, QMessageBox*> modeless_;
};

// CR LF and lone CR as the line feeds a widget understands.
QString displayText(const QString& text);

// The light yellow of an alert.
inline QColor alertColour() { return QColor(255, 255, 170); }

// Widths of the status bar's three fields, in pixels: field 0's is where it
// starts; it stretches with the window.
inline constexpr int kStatusFieldWidths[3] = {250, 90, 90};

class UiFeedback : public QObject {
    Q_OBJECT
public:
    static constexpr int kWorkerWriteSpacingMs = 100;

    // Builds the three fields on `bar` (field 0 shows "!"). Boxes are shown
    // over `boxParent` through `boxes`, which must outlive this object.
    UiFeedback(QStatusBar* bar, BoxPresenter* boxes, QWidget* boxParent);

    // --- status bar (any thread) ---------------------------------------------
    void status(const QString& text);  // field 0, normal colour restored
    void alert(const QString& text);   // field 0, light yellow bar and a beep
    void setField(int field, const QString& text);  // fields 1 and 2

    QString fieldText(int field) const;
    bool alertShown() const { return alertShown_; }
    QLabel* fieldLabel(int field) const;

    // --- boxes (GUI thread; notice and warning also from other threads) --------
    void notice(const QString& text);
    void warning(const QString& text);
    bool question(const QString& title, const QString& text);
    std::optional<QString> input(const QString& title, const QString& prompt, const QString& initial = {});
    std::optional<QFont> chooseFont(const QFont& current);

    BoxPresenter* boxes() const { return boxes_; }

private:
    bool onGuiThread() const;
    void setAlertColour(bool on);
    // A write from another thread: kept until the GUI thread takes it, the
    // last text of each field winning, so a fast worker costs one hand-over
    // per pass of the event loop, not one per write.
    void postWrite(int field, const QString& text, bool alert);
    void takePendingWrites();
    // A write on the GUI thread drops the workers' writes of `field` not yet shown.
    void supersedePending(int field);

    QStatusBar* bar_;
    BoxPresenter* boxes_;
    QWidget* boxParent_;
    QLabel* fields_[3] = {nullptr, nullptr, nullptr};
    QPalette normalPalette_;
    bool alertShown_ = false;

    struct PendingWrite {
        bool set = false;
        QString text;
        bool alert = false;
        bool beep = false;  // an alert came among the writes taken together
    };
    std::mutex pendingMutex_;
    PendingWrite pending_[3];
    SpacedHandover* handover_ = nullptr;
};

}  // namespace sondeck
