/*
 * Keeps a stack of nested Qt event loops, each entry a local of its runModalLoop() call, so loops
 * must finish innermost first. The ended flag, not the return of exec(), decides when a loop is
 * over.
 */
#include "ui/ModalLoop.h"

#include <QEventLoop>
#include <vector>

namespace ui {
namespace {

struct Loop {
    const std::function<bool(const Msg&)>* filter;
    QEventLoop* loop;
    bool ended = false;
    int result = 0;
};

std::vector<Loop*>& loops()
{
    static std::vector<Loop*> stack;  // innermost last; GUI thread only
    return stack;
}

}  // namespace

int runModalLoop(const std::function<bool(const Msg&)>& filter)
{
    QEventLoop qloop;
    Loop loop{&filter, &qloop};
    loops().push_back(&loop);
    while (!loop.ended) qloop.exec(QEventLoop::AllEvents);
    loops().pop_back();
    return loop.result;
}

void endModalLoop(int result)
{
    if (loops().empty()) return;
    Loop* loop = loops().back();
    // An ended loop stays on the stack until its exec() returns; its first result stands.
    if (loop->ended) return;
    loop->ended = true;
    loop->result = result;
    loop->loop->exit(result);
}

bool isModalLoopRunning() { return !loops().empty(); }

bool offerToModalLoop(const Msg& msg)
{
    if (loops().empty()) return false;
    Loop* loop = loops().back();
    if (loop->ended) return false;
    return (*loop->filter)(msg);
}

}  // namespace ui
