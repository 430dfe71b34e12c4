#pragma once
// A secondary window and its remembered geometry: placed from it when it
// opens (a negative x or y becomes 0; a size of 0 keeps the window's own),
// stored back when it closes.
class QWidget;

namespace sondeck {

struct WindowGeometry;

void applyWindowGeometry(QWidget& window, const WindowGeometry& geometry);
void storeWindowGeometry(const QWidget& window, WindowGeometry& geometry);

}  // namespace sondeck
