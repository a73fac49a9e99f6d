/*
 * Keeps one map from template ID to setup function: adding an ID again replaces its setup, and
 * pointers from find() survive later additions, since map nodes do not move.
 */
#include "ui/DialogTemplates.h"

#include <map>

namespace ui {
namespace {
std::map<int, DialogTemplates::Setup>& templates()
{
    static std::map<int, DialogTemplates::Setup> map;  // GUI thread only
    return map;
}
}  // namespace

void DialogTemplates::add(int id, Setup setup) { templates()[id] = std::move(setup); }

const DialogTemplates::Setup* DialogTemplates::find(int id)
{
    auto it = templates().find(id);
    return it == templates().end() ? nullptr : &it->second;
}

std::vector<int> DialogTemplates::ids()
{
    std::vector<int> out;
    for (const auto& [id, setup] : templates()) out.push_back(id);
    return out;
}

}  // namespace ui
