#pragma once
// Drives modal dialogs in tests: onOpen(id, fn) runs fn inside the modal
// loop of the next dialog with that template ID, once it shows. fn ends
// the dialog (or makes it end, by clicking a button). A dialog that opens
// with no step waiting fails the test and is ended with IDCANCEL; a step
// never run fails the test when the script goes. Installs itself for its
// lifetime; GUI thread only.

#include <functional>
#include <map>
#include <deque>
#include <vector>

namespace ui {
class Dialog;
}

namespace ui::testing {

class DialogScript {
public:
    using Step = std::function<void(Dialog&)>;

    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // Steps of one template ID run in the order given.
    void onOpen(int templateId, Step fn);
    // Template IDs of the dialogs opened so far, in order.
    const std::vector<int>& opened() const { return opened_; }

private:
    void run(Dialog& d);
    std::map<int, std::deque<Step>> steps_;
    std::vector<int> opened_;
};

}  // namespace ui::testing
