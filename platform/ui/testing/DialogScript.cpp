/*
 * Lets a test answer modal dialogs: the constructor hooks dialog opening, and run() takes the
 * oldest step queued for the opened template ID. The destructor removes the hook, which captures
 * this.
 */
#include "ui/testing/DialogScript.h"

#include <gtest/gtest.h>

#include "ui/Codes.h"
#include "ui/Dialog.h"

namespace ui::testing {

DialogScript::DialogScript()
{
    Dialog::setOpenHook([this](Dialog& d) { run(d); });
}

DialogScript::~DialogScript()
{
    Dialog::setOpenHook(nullptr);
    for (const auto& [id, steps] : steps_)
        EXPECT_TRUE(steps.empty()) << steps.size() << " step(s) for dialog " << id << " never ran";
}

void DialogScript::onOpen(int templateId, Step fn) { steps_[templateId].push_back(std::move(fn)); }

void DialogScript::run(Dialog& d)
{
    opened_.push_back(d.templateId());
    auto it = steps_.find(d.templateId());
    if (it == steps_.end() || it->second.empty()) {
        ADD_FAILURE() << "unexpected dialog " << d.templateId();
        d.endDialog(IDCANCEL);
        return;
    }
    // Moved off the queue before it runs, since a step may call onOpen() or open another dialog
    // and so re-enter this queue.
    const Step step = std::move(it->second.front());
    it->second.pop_front();
    step(d);
}

}  // namespace ui::testing
