#pragma once
// Dialog templates by numeric ID. Each program registers the templates
// compiled from its Designer files (tarvo_dialog_templates() in CMake
// generates the registration function). GUI thread only.

#include <QWidget>
#include <functional>
#include <vector>

namespace ui {

class DialogTemplates {
public:
    // Builds the template's controls into the given widget.
    using Setup = std::function<void(QWidget*)>;

    static void add(int id, Setup setup);
    // Null when no template has the ID.
    static const Setup* find(int id);
    // The IDs of the registered templates, in ascending order.
    static std::vector<int> ids();
};

}  // namespace ui
