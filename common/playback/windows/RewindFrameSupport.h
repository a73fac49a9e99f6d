#pragma once
// What the main frames of Rewind3 and Rewind2 set up alike: the status bar
// whose second pane shows the query state, the owner-drawn menus' look,
// the full-screen rectangle and size limits, and the settings dialog with
// the download and capture folders. GUI thread only.

#include <optional>
#include <string>

#include "ui/Cursor.h"
#include "ui/Dc.h"
#include "ui/MessageStructs.h"
#include "ui/StatusBar.h"
#include "ui/UiTypes.h"

namespace playback {

inline constexpr int kStringStatusPane = 121;  // blanks giving the query pane its width
inline constexpr int kStringQuerying = 122;
inline constexpr int kStringQueryDone = 123;
inline constexpr int kFrameMinWidth = 1080;
inline constexpr int kFrameMinHeight = 500;
inline constexpr int kCheckIconImage = 137;
inline constexpr int kHoverCursorImage = 158;

// Two panes: a stretching one and the query state (string 121 at first).
bool CreateQueryStatusBar(ui::StatusBar& bar, ui::WindowHandle frame);
// Status pane 1 shows string 122 ("searching") or 123 ("done").
void ShowQueryState(ui::StatusBar& bar, bool running);

// The hand cursor of the skin (158); none when the skin lacks it.
std::optional<ui::Cursor> HandCursor();
// The process-wide check icon of the owner-drawn menus (137), the context
// their texts are measured in and the hover buttons' hand cursor (158).
void SetMenuLook(const ui::Dc* measureDc);

// The frame's minimum tracking size.
void LimitFrameSize(ui::MinMaxInfo& info);

// Runs the settings dialog (CSysConfig) preset with the folders when the
// download folder is set. After OK the folders hold the dialog's non-empty
// choices and true comes back; an empty choice leaves its folder.
struct FolderChoice {
    std::string download;  // empty: unchanged
    std::string capture;   // empty: unchanged
};
bool RunSettingsDialog(ui::WindowHandle parent, const std::string& download, const std::string& capture,
                       FolderChoice& choice);

}  // namespace playback
