/*
 * Applies and captures geometry with matching Qt calls: in both directions the position includes a
 * top-level window's frame and the size leaves it out.
 */
#include "gui/window_geometry.h"

#include <QWidget>

#include <algorithm>

#include "settings/settings_store.h"

namespace sondeck {

void applyWindowGeometry(QWidget& window, const WindowGeometry& g)
{
    if (g.width > 0 && g.height > 0)
        window.resize(g.width, g.height);
    window.move(std::max(0, g.x), std::max(0, g.y));
}

void storeWindowGeometry(const QWidget& window, WindowGeometry& g)
{
    g.x = window.pos().x();
    g.y = window.pos().y();
    g.width = window.width();
    g.height = window.height();
}

}  // namespace sondeck
