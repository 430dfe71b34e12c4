#include "terminal/terminal_wiring.h"

#include "gui/feature_host.h"
#include "gui/fonts.h"
#include "settings/settings_store.h"
#include "terminal/terminal_tab.h"

namespace sondeck {

TerminalWiring::TerminalWiring(FeatureHost& host, QObject* parent) : QObject(parent)
{
    SettingsStore& store = host.settings();
    // The DATA and ETAS buttons exist only when advanced mode was on at start.
    tab_ = new TerminalTab(store.main(), store.options(), store.advancedModeAtStart(), host.boxes());
    host.setTabPage(MainTab::Terminal, tab_);
    tab_->setLink(&host.controller());
    tab_->setTerminalFont(host.fonts().terminal);
    tab_->setCurrentQuery([&host] { return host.currentTab() == MainTab::Terminal; });
}

}  // namespace sondeck
