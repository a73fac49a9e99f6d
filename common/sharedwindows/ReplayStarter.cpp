/*
 * Keeps one pointer without owning it, so a starter must be uninstalled before it is destroyed.
 */
#include "sharedwindows/ReplayStarter.h"

#include <utility>

namespace sharedwindows {
namespace {
IReplayStarter* g_starter = nullptr;  // GUI thread only
}  // namespace

IReplayStarter* SetReplayStarter(IReplayStarter* starter) { return std::exchange(g_starter, starter); }

IReplayStarter* GetReplayStarter() { return g_starter; }

}  // namespace sharedwindows
