#include "terminal/terminal_view.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace sondeck {

namespace {

// Marks the view's own moves of its scroll bar for the span of a scope.
struct OwnMoves {
    explicit OwnMoves(int& depth) : depth_(depth) { ++depth_; }
    ~OwnMoves() { --depth_; }
    int& depth_;
};

}  // namespace

TerminalView::TerminalView(int maxLines, QWidget* parent) : QPlainTextEdit(parent), maxLines_(std::max(1, maxLines))
{
    setReadOnly(true);
    setUndoRedoEnabled(false);  // appended text must not pile up in an undo stack
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &TerminalView::barMoved);
    connect(bar, &QScrollBar::rangeChanged, this, &TerminalView::rangeMoved);
    // How far the view scrolls its pixels when it moves (see appendText).
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) { scrolledBy_ += dy; });
}

void TerminalView::barMoved()
{
    if (adjusting_ > 0)
        return;
    following_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void TerminalView::rangeMoved()
{
    if (!following_ || backToBottomDue_)
        return;
    backToBottomDue_ = true;
    QMetaObject::invokeMethod(this, &TerminalView::backToBottom, Qt::QueuedConnection);
}

template <typename Handler>
void TerminalView::keepFollowing(Handler&& handler)
{
    const OwnMoves own(adjusting_);
    handler();
    if (following_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TerminalView::backToBottom()
{
    backToBottomDue_ = false;
    keepFollowing([] {});
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    keepFollowing([&] { QPlainTextEdit::resizeEvent(event); });
}

void TerminalView::showEvent(QShowEvent* event)
{
    keepFollowing([&] { QPlainTextEdit::showEvent(event); });
}

void TerminalView::changeEvent(QEvent* event)
{
    keepFollowing([&] { QPlainTextEdit::changeEvent(event); });
}

void TerminalView::paintEvent(QPaintEvent* event)
{
    // Lines laid out while painting may change the range; the return to the
    // bottom (queued by the range change) comes after the paint.
    const OwnMoves own(adjusting_);
    QPlainTextEdit::paintEvent(event);
}

QRectF TerminalView::blockRect(const QTextBlock& block) const
{
    return blockBoundingGeometry(block).translated(contentOffset());
}

void TerminalView::releaseGlyphs(int from, int to)
{
    for (QTextBlock b = document()->findBlockByNumber(from); b.isValid() && b.blockNumber() < to; b = b.next()) {
        QTextLayout* layout = b.layout();
        if (!layout->cacheEnabled())
            continue;
        // A layout frees its glyphs when a layout without the cache ends; the
        // block is laid out again (by the view) when it is next needed.
        layout->setCacheEnabled(false);
        layout->beginLayout();
        layout->endLayout();
    }
}

void TerminalView::appendText(const QString& text)
{
    if (text.isEmpty())
        return;
    QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = following_;
    const int oldValue = bar->value();
    const bool shown = viewport()->isVisible();
    const OwnMoves own(adjusting_);

    // Before the edit: the first block shown and where it is drawn, and where
    // the changed text begins (the last line of the last block: the new text
    // continues it, and may break it anew).
    const int lastNumber = doc->blockCount() - 1;
    int firstNumber = 0;
    qreal firstTop = 0;
    qreal changedInLast = 0;
    if (shown) {
        const QTextBlock first = firstVisibleBlock();
        firstNumber = first.blockNumber();
        firstTop = blockRect(first).top();
        const QTextLayout* lastLayout = doc->lastBlock().layout();
        if (lastLayout && lastLayout->lineCount() > 0)
            changedInLast = lastLayout->lineAt(lastLayout->lineCount() - 1).y();
    }

    // Lines drawn while following keep their glyphs: the last one from
    // before the edit (it is laid out again at once when only it changes)
    // and every new one.
    const bool follow = shown && atBottom;
    keptFrom_ = std::min(keptFrom_, lastNumber);
    if (follow)
        doc->lastBlock().layout()->setCacheEnabled(true);

    // The edits, with a cursor of its own (the user's selection stays where
    // it is), each in an edit block so that the cursor lays out no line just
    // to place itself. The layout's own repaint requests are held back: for
    // an edit of more than one line it asks for all of the view.
    {
        const QSignalBlocker quiet(layout);
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        cursor.setPosition(doc->characterCount() - 1);
        cursor.insertText(text);
        cursor.endEditBlock();
    }
    if (follow) {
        for (QTextBlock b = doc->findBlockByNumber(lastNumber + 1); b.isValid(); b = b.next())
            b.layout()->setCacheEnabled(true);
    }
    // The oldest lines go in one removal; the document's own block limit
    // would remove them one insertion at a time, many times slower.
    const int dropped = std::max(0, doc->blockCount() - maxLines_);
    int droppedLines = 0;
    if (dropped > 0) {
        const QTextBlock kept = doc->findBlockByNumber(dropped);
        droppedLines = kept.firstLineNumber();
        const QSignalBlocker quiet(layout);
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
    }

    // The scroll range for the new text, then the view's place: the bottom,
    // or the same text as before (its line numbers moved up by the lines
    // dropped). The view scrolls its pixels by the distance it works out;
    // that is counted here and put right below.
    scrolledBy_ = 0;
    emit layout->documentSizeChanged(layout->documentSize());
    if (atBottom)
        bar->setValue(bar->maximum());
    else
        bar->setValue(std::max(0, oldValue - droppedLines));
    const int scrolled = scrolledBy_;

    // More new lines than fit: nothing on screen stays, all is drawn (and
    // the old lines, far above now, are not laid out just to place them).
    const int added = doc->blockCount() + dropped - 1 - lastNumber;
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    if (shown && added * lineHeight >= viewport()->height())
        viewport()->update();
    else if (shown)
        repaintChanged(firstNumber - dropped, firstTop, scrolled, lastNumber - dropped, changedInLast);

    // Only the lines in view keep their glyphs (let go last: the geometry
    // above walks over the lines that just left the view).
    keptFrom_ = std::max(0, keptFrom_ - dropped);
    const int keepFrom = follow ? firstVisibleBlock().blockNumber() : doc->blockCount();
    releaseGlyphs(keptFrom_, keepFrom);
    keptFrom_ = std::max(keptFrom_, keepFrom);
}

void TerminalView::repaintChanged(int firstNumber, qreal firstTop, int scrolled, int changedNumber,
                                  qreal changedInBlock)
{
    QWidget* port = viewport();
    if (firstNumber < 0) {  // what was shown is gone
        port->update();
        return;
    }
    // The text that did not change (from the first block shown to the last
    // line of the old last block) moves as one; its pixels go where it is
    // drawn now. A move by part of a pixel cannot be copied: all is drawn.
    const qreal shift = blockRect(document()->findBlockByNumber(firstNumber)).top() - firstTop;
    const qreal whole = std::round(shift);
    if (std::abs(shift - whole) > 1e-3) {
        port->update();
        return;
    }
    const int rest = int(whole) - scrolled;
    if (rest != 0)
        port->scroll(0, rest);
    // Everything from the old last line down is new.
    const qreal changedTop = blockRect(document()->findBlockByNumber(changedNumber)).top() + changedInBlock;
    const int top = std::max(0, int(std::floor(changedTop)));
    if (top < port->height())
        port->update(QRect(0, top, port->width(), port->height() - top));
}

}  // namespace sondeck
