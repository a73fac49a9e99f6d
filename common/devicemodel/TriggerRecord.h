#pragma once
// One alarm linkage: a row of [Trigger], what the Client does when a device
// that names it reports an alarm.

#include <cstdint>
#include <string>

namespace devicemodel {

// Bits of TriggerRecord::TriggerProc.
enum TriggerAction : uint32_t {
    kTriggerMapPrompt = 0x1,   // the electronic map shows the alarm (message 0x43D)
    kTriggerWriteAlarm = 0x2,  // a row in ALARM of the alarm database
    kTriggerSound = 0x4,       // the alarm sound
    kTriggerRecord = 0x8,      // alarm recording of RecSpan seconds (message 0x43E)
    kTriggerPopup = 0x10,      // the device's video in a pop-up player (message 0x43C)
};

struct TriggerRecord {
    static constexpr size_t kSoundFileChars = 63;  // UTF-16 units
    static constexpr size_t kNameChars = 31;       // UTF-16 units

    uint32_t ID = 0;           // selected by [Device].TriggerID_md / TriggerID_input
    uint32_t TriggerProc = 0;  // TriggerAction bits
    int32_t SoundType = 0;     // 0 the built-in beeps; else the file SoundFile
    int32_t RingTime = 0;      // seconds the sound lasts
    std::u16string SoundFile;  // path of a WAV file
    int32_t RecSpan = 0;       // seconds of alarm recording
    std::u16string Name;
};

}  // namespace devicemodel
