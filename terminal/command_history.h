#pragma once
// The ring of the 32 commands typed last. The index is the next slot to
// write and the slot the arrow keys show: Up moves it back, Down forward,
// both wrapping. A command equal to the one stored last (exact comparison)
// is not stored again.
//
// The ring is remembered as "Command_History" (entries joined by "|") and
// "History_Index". An entry holding "|" or a line end cannot be written
// there without shifting the other entries, so it is saved as an empty slot;
// it stays recallable until the program ends.
#include <QString>

#include <array>

#include "settings/settings_store.h"

namespace sondeck {

class CommandHistory {
public:
    static constexpr int kSize = kHistoryEntries;

    // Entries and index as remembered; an index outside 0..31 is read as 0.
    void load(const MainSettings& settings);
    void save(MainSettings& settings) const;

    // Stores `command` at the index and advances it, unless it equals the
    // last command stored. True when it was stored.
    bool submit(const QString& command);
    // Move the index back (Up) or forward (Down), then the entry there.
    QString recallPrevious();
    QString recallNext();

    int index() const { return index_; }
    QString entry(int slot) const;  // empty outside 0..31
    const QString& lastCommand() const { return last_; }

    // False for a command that cannot be saved in the history list as it is.
    static bool savable(const QString& command);

private:
    std::array<QString, kSize> entries_{};
    int index_ = 0;
    QString last_;
};

}  // namespace sondeck
