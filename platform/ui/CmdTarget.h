#pragma once
// Something that handles commands (WM_COMMAND IDs from menus, accelerators
// and bar buttons) and says how they show: a table of command handlers and
// of update handlers, filled by the constructor of the derived class, as
// the frame's message map would be. GUI thread only.

#include <functional>
#include <map>

namespace ui {

class CmdUI;

class CmdTarget {
public:
    virtual ~CmdTarget() = default;

    using CommandHandler = std::function<void()>;
    using UpdateHandler = std::function<void(CmdUI&)>;
    void onCommand(unsigned id, CommandHandler handler);
    void onUpdateCommandUI(unsigned id, UpdateHandler handler);

    // With ui null, runs the command's handler; otherwise its update
    // handler. True when there was one.
    virtual bool onCmdMsg(unsigned id, CmdUI* ui);
    // True when the command has a handler here; none runs.
    virtual bool hasCommandHandler(unsigned id) const;

private:
    std::map<unsigned, CommandHandler> commands_;
    std::map<unsigned, UpdateHandler> updates_;
};

}  // namespace ui
