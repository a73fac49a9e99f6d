#pragma once
// Convbox's dialog (template 102): a list of record files converted to AVI
// files, raw H.264 streams (a stream, not a record file) or MP4 files by
// Devlink's clip export, up to six at a time,
// one new file a second, each row showing its progress or result. Start
// once every file is done converts the whole list again, in the format
// chosen then.
//
// The clip callback runs on Devlink's clip threads and only posts message
// 1224 to the dialog, with wParam = the event code in the low 32 bits and
// its value in the high 32, lParam = the clip. The dialog matches the clip
// to its slot, so an event of a clip that was stopped meanwhile is dropped
// rather than shown in a row another clip took over. GUI thread otherwise.

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

#include "tools/convbox/ConvboxOutput.h"
#include "ui/Dialog.h"
#include "ui/controls/ListCtrl.h"

class CConvboxDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 102;
    static constexpr ui::MsgId WM_CLIP_EVENT = 1224;
    static constexpr std::uintptr_t kStartTimer = 1;
    static constexpr unsigned kStartTimer_ms = 1000;
    static constexpr int kSlots = 6;
    static constexpr int kMaxSourcePath = 258;

    enum Control {
        kFileList = 1000,
        kAddButton = 1001,
        kOutputFolder = 1003,
        kBrowseButton = 1004,
        kFormat = 1005,
        kStartButton = 1006,
        kDeleteButton = 1007,
        kOpenButton = 1008,
    };
    enum Text { kTextStart = 130,
                kTextStop = 131,
                kTextFileName = 132,
                kTextStatus = 133,
                kTextNoFolder = 134,
                kTextFailed = 135 };

    struct Slot {
        std::intptr_t clip = 0;
        int row = -1;
        int percent = 0;
    };

    CConvboxDlg();
    ~CConvboxDlg() override;

    // Devlink's clip callback (register it with DURED_SetClipCallback).
    static void ClipCallback(std::intptr_t clip, int code, int value, std::intptr_t user);

    // Adds the paths not yet listed, at the list's end in reverse order.
    void AddFiles(const QStringList& paths);
    void OnAdd();
    void OnBrowse();
    void OnStartStop();
    void OnDelete();
    void OnOpen();
    void OnClose();

    // For tests.
    const std::array<Slot, kSlots>& Slots() const { return m_slots; }
    bool Running() const { return m_running; }
    int NextRow() const { return m_nextRow; }
    // The day the outputs are filed under (default: today).
    void SetToday(std::function<QDate()> today) { m_today = std::move(today); }

protected:
    bool onInitDialog() override;
    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void OnTimer();
    void StartConversion(int slot);
    void OnClipEvent(std::intptr_t clip, int code, int value);
    void FreeSlot(Slot& slot);
    void StopRun();
    QString OutputFolder() const;
    int Format() const;

    ui::ListCtrl m_list;
    std::array<Slot, kSlots> m_slots;
    int m_nextRow = 0;
    bool m_running = false;
    ConvboxOutput m_outputs;
    std::function<QDate()> m_today;
};
