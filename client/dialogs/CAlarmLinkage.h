#pragma once
// The alarm linkage dialog (135): edits the frame's linkages in place, one
// at a time: name, the actions (map prompt, alarm row, sound, recording,
// pop-up video), the sound (beeps or a WAV file of the Sound folder) with
// its ring time, and the recording length. It neither adds nor removes
// linkages; the frame writes the map back after it has closed.
//
// Linkages are found by name: of two with one name the lower ID is shown
// and saved. A stored ring time or record length that no list item reads
// is added to its list, so Save without a change keeps it.
//
// GUI thread. Save holds the map's lock while it writes a record.

#include "client/dialogs/SavedNote.h"
#include <QString>
#include <filesystem>

#include "audio/SoundPlayer.h"
#include "client/shell/CSoundFile.h"
#include "devicemodel/TriggerMap.h"
#include "ui/Dialog.h"

namespace client {

class CAlarmLinkage : public ui::Dialog {
public:
    static constexpr int kTemplateId = 135;
    enum Control {
        kList = 1009,
        kAdd = 1011,
        kSave = 1015,
        kDelete = 1016,
        kRecSpanList = 1018,
        kRingTimeList = 1019,
        kName = 1025,
        kSoundFile = 1036,
        kBrowse = 1040,
        kSoundCheck = 1042,
        kRecordCheck = 1043,
        kPopupCheck = 1044,
        kMapCheck = 1045,
        kDatabaseCheck = 1047,
        kTestSound = 1102,
        kSoundTypeList = 1142,
    };

    CAlarmLinkage(ui::WindowHandle parent, devicemodel::TriggerMap& map);
    ~CAlarmLinkage() override;

    // The first record, in ID order, named exactly `name`; null when none is.
    devicemodel::TriggerRecord* FindLinkageByName(const QString& name) const;
    // The selected row, -1 when none.
    int SelectedRow() const { return m_selected; }
    // Brings the WAV file at `path` into the Sound folder (the browse
    // button's work after the chooser) and shows its name; false, with the
    // operator told, when it is refused or cannot be copied.
    bool TakeSoundFile(const std::filesystem::path& path);
    // Plays the test sound (button 1102).
    void TestSound();
    tarvo::audio::SoundPlayer& Player() { return m_player; }

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void SelectRow(int row);
    void ShowLinkage(const devicemodel::TriggerRecord& record);
    void EnableSoundControls(bool enable);
    void MarkModified();
    void Browse();
    void Save();
    void PlayLinkageSound(const QString& fileName);
    void EnableItem(int id, bool enable) const;

    devicemodel::TriggerMap& m_map;
    QString m_name;
    QString m_soundFile;
    int m_sound = 0;
    int m_record = 0;
    int m_popup = 0;
    int m_mapPrompt = 0;
    int m_database = 0;
    int m_selected = -1;
    bool m_modified = false;
    tarvo::audio::SoundPlayer m_player;
    CSoundFile m_soundHolder{m_player};
    SavedNote m_savedNote;  // a save's note in the caption
};

}  // namespace client
