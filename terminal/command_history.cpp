/*
 * Keeps typed commands in a ring whose single index serves both storing and recalling, so a recall
 * also moves the slot the next submit overwrites.
 */
#include "terminal/command_history.h"

namespace sondeck {

void CommandHistory::load(const MainSettings& settings)
{
    // last_ is not loaded: in a fresh object the first non-empty command is stored even if it
    // equals a saved entry.
    entries_ = settings.commandHistory;
    index_ = settings.historyIndex >= 0 && settings.historyIndex < kSize ? settings.historyIndex : 0;
}

void CommandHistory::save(MainSettings& settings) const
{
    for (int i = 0; i < kSize; ++i) {
        const QString& e = entries_[size_t(i)];
        settings.commandHistory[size_t(i)] = savable(e) ? e : QString();
    }
    settings.historyIndex = index_;
}

bool CommandHistory::submit(const QString& command)
{
    if (command == last_)
        return false;
    last_ = command;
    entries_[size_t(index_)] = command;
    index_ = (index_ + 1) % kSize;
    return true;
}

QString CommandHistory::recallPrevious()
{
    // Adding kSize - 1 keeps the sum from going negative: with 32 slots, index 0 becomes 31 % 32 =
    // 31.
    index_ = (index_ + kSize - 1) % kSize;
    return entries_[size_t(index_)];
}

QString CommandHistory::recallNext()
{
    index_ = (index_ + 1) % kSize;
    return entries_[size_t(index_)];
}

QString CommandHistory::entry(int slot) const
{
    return slot >= 0 && slot < kSize ? entries_[size_t(slot)] : QString();
}

bool CommandHistory::savable(const QString& command)
{
    for (const QChar c : command) {
        if (c == u'|' || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}

}  // namespace sondeck
