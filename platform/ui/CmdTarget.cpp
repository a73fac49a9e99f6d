/*
 * Dispatches commands through two maps keyed by ID, one for running a command and one for updating
 * its display.
 */
#include "ui/CmdTarget.h"

namespace ui {

// Registering an ID again replaces its earlier handler.
void CmdTarget::onCommand(unsigned id, CommandHandler handler) { commands_[id] = std::move(handler); }

void CmdTarget::onUpdateCommandUI(unsigned id, UpdateHandler handler) { updates_[id] = std::move(handler); }

bool CmdTarget::onCmdMsg(unsigned id, CmdUI* ui)
{
    if (ui) {
        auto it = updates_.find(id);
        if (it == updates_.end()) return false;
        const UpdateHandler handler = it->second;  // the handler may change the table
        handler(*ui);
        return true;
    }
    auto it = commands_.find(id);
    if (it == commands_.end()) return false;
    const CommandHandler handler = it->second;  // the handler may change the table
    handler();
    return true;
}

// An ID that has only an update handler counts as not handled here.
bool CmdTarget::hasCommandHandler(unsigned id) const { return commands_.count(id) != 0; }

}  // namespace ui
