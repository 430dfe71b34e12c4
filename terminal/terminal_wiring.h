#pragma once
// The Terminal tab in the running program: built in its place in the main
// window, sending typed commands through the controller link, told whether
// it is the current tab.
#include <QObject>

namespace sondeck {

class FeatureHost;
class TerminalTab;

class TerminalWiring : public QObject {
    Q_OBJECT
public:
    // Builds the tab and puts it in place; `host` must outlive this object.
    explicit TerminalWiring(FeatureHost& host, QObject* parent = nullptr);

    // Owned by the main window.
    TerminalTab* tab() const { return tab_; }

private:
    TerminalTab* tab_ = nullptr;
};

}  // namespace sondeck
