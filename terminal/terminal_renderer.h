#pragma once
// Turns the bytes received on the link into the terminal's text, in one of
// six display modes:
//   0 "No translation"     each byte one character (Latin-1)
//   1 "As ASCII"           as 0, but a batch beginning with a line feed loses it
//   2 "Bytes in HEX"       "XX," per byte, a line break before every 32nd byte
//   3 "Frame bytes/words"  one line per data frame: "5AA5", the count byte,
//                          then 16-bit words
//   4 "Frame Data words"   one line per data frame, the 16-bit words only
//   5 (frames)             no text: the bytes go to the frame sink (the data
//                          viewer's parser)
//
// The byte counter and the previous byte live for the whole run and are
// shared by modes 2 to 4, so a change of mode goes on counting. Lines end
// with CR LF. Hexadecimal digits are upper case.
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

namespace sondeck {

// The display modes; 0..4 are the entries of the mode chooser.
enum class RxDisplayMode : int {
    NoTranslation = 0,
    Ascii = 1,
    Hex = 2,
    FrameBytesWords = 3,
    FrameDataWords = 4,
    Frames = 5,
};
inline constexpr int kRxModeCount = 6;
// The chooser's entries, in mode order.
inline const QString kRxModeLabels =
    QStringLiteral("No translation|As ASCII|Bytes in HEX|Frame bytes/words|Frame Data words");
inline const QString kRxModeToolTip = QStringLiteral("Received data is interpreted as ...");
// Bytes per line in hexadecimal mode.
inline constexpr int kHexBytesPerLine = 32;

class TerminalRenderer {
public:
    using FrameSink = std::function<void(QByteArrayView bytes)>;

    // A mode outside 0..5 is ignored (the mode stays as it was).
    void setMode(int mode);
    int mode() const { return mode_; }

    // Where mode 5 hands the bytes; without a sink they are dropped.
    void setFrameSink(FrameSink sink) { frameSink_ = std::move(sink); }

    // The text for one batch of received bytes in the current mode ("" in
    // mode 5). Advances the byte counter and the previous byte.
    QString render(QByteArrayView batch);

    // Shared counting state, for the curious and for tests.
    int byteCounter() const { return counter_; }
    uint8_t previousByte() const { return previous_; }

private:
    void renderHex(QByteArrayView batch, QChar*& out);
    void renderFrames(QByteArrayView batch, bool withSyncAndCount, QChar*& out);

    int mode_ = int(RxDisplayMode::Ascii);
    int counter_ = 0;
    uint8_t previous_ = 0;
    FrameSink frameSink_;
};

// Makes the renderer's text fit a plain text view, across batches:
// CR LF and a lone CR become one line break each, even when a CR ends one
// batch and its LF begins the next. A line longer than `maxColumns` is
// broken there, so that a stream without line ends (binary data in
// mode 0) still keeps every line of the view bounded.
class LineBreakFolder {
public:
    explicit LineBreakFolder(int maxColumns = 1024) : maxColumns_(maxColumns > 0 ? maxColumns : 1) {}

    // `text` with its line ends as '\n'.
    QString fold(QStringView text);
    // Forget a pending CR and the column (the view was emptied).
    void reset();
    int column() const { return column_; }

private:
    int maxColumns_;
    int column_ = 0;
    bool afterCr_ = false;
};

}  // namespace sondeck
