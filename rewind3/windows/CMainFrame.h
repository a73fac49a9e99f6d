#pragma once
// Rewind3's main window: the menu bar, the hidden status bar with the query
// state texts (1331, 1332), the settings file's download and capture
// folders and the settings dialog, topmost and full screen, the language
// switch, the 1080 x 500 minimum, and the program's entry point for other
// programs of this user: copy-data 34357 (a record query preset) and 34358
// (the client identifier), and message 1325 (play the mapped file), which
// the view carries out. Closing the window ends Devlink.
//
// GUI thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "playback/CopyData.h"
#include "playback/RewindSettings.h"
#include "playback/windows/PlaybackCommandIds.h"
#include "playback/windows/PlaybackFrame.h"
#include "rewind3/windows/CVQPlayerView.h"

class CMainFrame : public playback::PlaybackFrame {
public:
    static constexpr unsigned WM_QUERY_RUNNING = 1331;
    static constexpr unsigned WM_QUERY_DONE = 1332;
    static constexpr int kMinWidth = 1080;
    static constexpr int kMinHeight = 500;

    // `settings` and `captureFolder` (the application's) outlive the frame.
    CMainFrame(playback::RewindSettings& settings, std::string& captureFolder);
    ~CMainFrame() override;

    // Creates the frame window with its view.
    bool Create(const QString& title);
    // The frame's initialisation: language and menu, status bar, settings,
    // the view's folders. `commandLine` is the application's.
    bool InitFrame(const std::string& commandLine);

    std::uint32_t Language() const { return m_lang; }
    void SwitchLanguage(std::uint32_t lang);

    // Where a 34357 preset goes (the record query dialog); nothing until
    // it is set.
    void SetPresetHandler(std::function<void(const playback::PresetBlock&)> handler);

    CVQPlayerView& View() { return m_view; }
    CPopVideoPane& PopupPane() { return m_view.PopupPane(); }
    const std::string& DownloadFolder() const { return m_downloadFolder; }

    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    ui::Wnd& PlayerView() override { return m_view; }
    void OnPreset(const playback::PresetBlock& preset) override;
    void OnClientId(std::uint32_t clientId) override;

private:
    void RegisterCommands();
    void OnSettings();
    void LoadMenu();

    playback::RewindSettings& m_settings;
    std::string& m_captureFolder;
    CVQPlayerView m_view;
    std::string m_downloadFolder;
    std::uint32_t m_lang = 0;
    std::function<void(const playback::PresetBlock&)> m_presetHandler;
};
