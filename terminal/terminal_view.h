#pragma once
// The Terminal tab's text: a read-only plain text view that received text
// is appended to, holding at most `maxLines` lines (the oldest dropped).
//
// An append repaints only what it changed on screen: the lines it added,
// the last line it extended and what scrolled into view. The plain text
// view alone would repaint all of itself whenever an edit adds more than
// one line or removes the oldest ones, so a slow stream shown at the
// bottom cost a full repaint (every visible line shaped and drawn again)
// for every few bytes.
//
// It follows new text while the user keeps it at the bottom, also when its
// scroll range changes by itself (the lines wrap anew when the scroll bar
// comes or the width changes; a line laid out late turns out longer).
//
// While it follows new text, the lines it shows keep their shaped glyphs
// (a text layout otherwise shapes a line once to lay it out and again each
// time it draws it); lines that scroll out of view let theirs go, so the
// glyphs kept never outgrow one screenful.
#include <QPlainTextEdit>

namespace sondeck {

class TerminalView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TerminalView(int maxLines, QWidget* parent = nullptr);

    // Appends `text` (line breaks as '\n') at the end, then drops the oldest
    // lines beyond the bound. The view follows the new text only while it is
    // scrolled to the bottom; otherwise it stays on the same text. The
    // user's selection is left alone.
    void appendText(const QString& text);

    int maxLines() const { return maxLines_; }
    // Whether the view follows new text: it was at the bottom when the user
    // last moved it (or it has not been moved).
    bool following() const { return following_; }

protected:
    // The view lays out its lines anew (its width or font changed, it was
    // shown) or lays out late lines while it paints: its own doing, after
    // which a following view goes back to the bottom.
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where `block` is drawn, in viewport coordinates.
    QRectF blockRect(const QTextBlock& block) const;
    // Puts right the pixels after an append: the unchanged text from block
    // `firstNumber` (drawn at `firstTop` before, and scrolled by the view by
    // `scrolled`) moves to where it is drawn now; block `changedNumber` from
    // `changedInBlock` down is drawn anew. A negative `firstNumber`: all is.
    void repaintChanged(int firstNumber, qreal firstTop, int scrolled, int changedNumber, qreal changedInBlock);
    // Blocks from `from` up to (not including) `to` keep no glyphs.
    void releaseGlyphs(int from, int to);

    // The scroll bar moved: by the user unless it is the view's own doing.
    void barMoved();
    // The scroll range changed: back to the bottom when following. The view
    // sets its range first and then keeps its old top line, so the return
    // is queued for after.
    void rangeMoved();
    void backToBottom();
    // Runs `handler` (a base class's event handler) as the view's own move
    // of its scroll bar, then, while following, goes back to the bottom.
    template <typename Handler>
    void keepFollowing(Handler&& handler);

    int maxLines_;
    // No block before this one keeps its glyphs.
    int keptFrom_ = 0;
    bool following_ = true;
    int adjusting_ = 0;             // the view moves its own scroll bar
    bool backToBottomDue_ = false;  // a return to the bottom is queued
    int scrolledBy_ = 0;            // pixels the view scrolled itself, summed
};

}  // namespace sondeck
