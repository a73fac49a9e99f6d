/*
 * Sets up the status bar, menu look and size limit of a frame and runs its settings dialog. The
 * status bar must exist before ShowQueryState writes to its second pane. Skin images feed
 * process-wide menu and button settings.
 */
#include "playback/windows/RewindFrameSupport.h"

#include "lang/CLanguage2.h"
#include "playback/windows/CHoverButton.h"
#include "playback/windows/CSysConfig.h"
#include "playback/windows/CXPMenu.h"
#include "toolkit/Skin.h"

namespace playback {

bool CreateQueryStatusBar(ui::StatusBar& bar, ui::WindowHandle frame)
{
    if (!bar.create(frame) || !bar.setIndicators({ui::ID_SEPARATOR, 1}, [](unsigned id) {
            return id == 1 ? CLanguage2::instance()->TranslateString(kStringStatusPane) : QString();
        }))
        return false;
    // OR keeps the style bits that the pane already has.
    bar.setPaneStyle(0, bar.getPaneStyle(0) | ui::SBPS_STRETCH);
    return true;
}

void ShowQueryState(ui::StatusBar& bar, bool running)
{
    bar.setPaneText(1, CLanguage2::instance()->TranslateString(running ? kStringQuerying : kStringQueryDone));
}

std::optional<ui::Cursor> HandCursor()
{
    const QImage cursor = LoadSkinBitmap(kHoverCursorImage);
    return cursor.isNull() ? std::nullopt : std::optional(ui::Cursor::fromImage(cursor, ui::Point{7, 1}));
}

void SetMenuLook(const ui::Dc* measureDc)
{
    CXPMenu::SetCheckIcon(LoadSkinBitmap(kCheckIconImage));
    CXPMenu::SetMeasuringDc(measureDc);
    // Without the skin image this passes nullopt rather than a cursor built from a null image.
    CHoverButton::SetHoverCursor(HandCursor());
}

void LimitFrameSize(ui::MinMaxInfo& info) { info.minTrackSize = ui::Point{kFrameMinWidth, kFrameMinHeight}; }

bool RunSettingsDialog(ui::WindowHandle parent, const std::string& download, const std::string& capture,
                       FolderChoice& choice)
{
    CSysConfig dlg(parent);
    // The download folder decides for both: when it is empty, a given capture folder is not preset
    // either.
    if (!download.empty()) {
        dlg.m_page.m_downloadFolder = QString::fromStdString(download);
        dlg.m_page.m_captureFolder = QString::fromStdString(capture);
    }
    if (dlg.doModal() != ui::IDOK)
        return false;
    // Reached after OK alone, so a cancelled dialog leaves choice untouched. Empty texts are
    // copied as empty.
    choice.download = dlg.m_page.m_downloadFolder.toStdString();
    choice.capture = dlg.m_page.m_captureFolder.toStdString();
    return true;
}

}  // namespace playback
