#include "terminal/terminal_renderer.h"

namespace sondeck {

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
constexpr uint8_t kSync1 = 0x5A;
constexpr uint8_t kSync2 = 0xA5;
// Most characters one byte can add: a frame start, CR LF "5AA5".
constexpr qsizetype kMaxCharsPerByte = 6;
// Between two syncs the counter only matters by its parity once it is past
// the count byte and the first word; it is folded back long before it could
// overflow.
constexpr int kCounterFoldAt = 1 << 30;
constexpr int kCounterFoldBy = 1 << 29;  // even: keeps the parity

inline void put(QChar*& out, char16_t c)
{
    *out++ = QChar(c);
}

inline void putHex2(QChar*& out, uint8_t b)
{
    put(out, kHexDigits[b >> 4]);
    put(out, kHexDigits[b & 0x0F]);
}

inline void putLineBreak(QChar*& out)
{
    put(out, u'\r');
    put(out, u'\n');
}

}  // namespace

void TerminalRenderer::setMode(int mode)
{
    if (mode >= 0 && mode < kRxModeCount)
        mode_ = mode;
}

QString TerminalRenderer::render(QByteArrayView batch)
{
    if (batch.isEmpty())
        return {};
    const auto mode = RxDisplayMode(mode_);
    if (mode == RxDisplayMode::Frames) {
        previous_ = uint8_t(batch.back());
        if (frameSink_)
            frameSink_(batch);
        return {};
    }
    if (mode == RxDisplayMode::NoTranslation || mode == RxDisplayMode::Ascii) {
        previous_ = uint8_t(batch.back());
        if (mode == RxDisplayMode::Ascii && batch.front() == '\n')
            batch = batch.sliced(1);
        return QString::fromLatin1(batch.data(), batch.size());
    }

    QString text(batch.size() * kMaxCharsPerByte, Qt::Uninitialized);
    QChar* const begin = text.data();
    QChar* out = begin;
    if (mode == RxDisplayMode::Hex)
        renderHex(batch, out);
    else
        renderFrames(batch, mode == RxDisplayMode::FrameBytesWords, out);
    text.truncate(out - begin);
    return text;
}

void TerminalRenderer::renderHex(QByteArrayView batch, QChar*& out)
{
    for (const char c : batch) {
        const auto b = uint8_t(c);
        // ">=": the counter may come from a frame mode with a larger count.
        if (++counter_ >= kHexBytesPerLine) {
            putLineBreak(out);
            counter_ = 0;
        }
        putHex2(out, b);
        put(out, u',');
        previous_ = b;
    }
}

void TerminalRenderer::renderFrames(QByteArrayView batch, bool withSyncAndCount, QChar*& out)
{
    for (const char c : batch) {
        const auto b = uint8_t(c);
        if (b == kSync2 && previous_ == kSync1) {
            putLineBreak(out);
            if (withSyncAndCount) {
                putHex2(out, kSync1);
                putHex2(out, kSync2);
            }
            counter_ = 1;
        } else if (counter_ == 2) {
            if (withSyncAndCount) {
                put(out, u',');
                putHex2(out, b);
            }
        } else if (counter_ % 2 == 0) {
            if (withSyncAndCount || counter_ != 4)
                put(out, u',');
            putHex2(out, previous_);
            putHex2(out, b);
        }
        if (++counter_ >= kCounterFoldAt)
            counter_ -= kCounterFoldBy;
        previous_ = b;
    }
}

QString LineBreakFolder::fold(QStringView text)
{
    QString out;
    // At worst every character starts a new line.
    out.reserve(text.size() + text.size() / maxColumns_ + 1);
    for (const QChar c : text) {
        const bool lf = c == u'\n';
        if (lf && afterCr_) {
            afterCr_ = false;  // the CR already broke the line
            continue;
        }
        afterCr_ = c == u'\r';
        if (lf || afterCr_) {
            out.append(u'\n');
            column_ = 0;
            continue;
        }
        if (column_ >= maxColumns_) {
            out.append(u'\n');
            column_ = 0;
        }
        out.append(c);
        ++column_;
    }
    return out;
}

void LineBreakFolder::reset()
{
    column_ = 0;
    afterCr_ = false;
}

}  // namespace sondeck
