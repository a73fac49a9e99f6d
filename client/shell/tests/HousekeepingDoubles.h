#pragma once
// Recording doubles of what the housekeeping reaches of the frame: its
// windows, the panes, the operation log, the string table and the message
// box. Every call is kept as a text, in order. GUI thread (the test's).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/shell/FrameHousekeeping.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/TableText.h"

namespace client::testing {

class RecordingHousekeepingFrame : public IHousekeepingFrame,
                                   public devicemodel::IVideoPaneSet,
                                   public devicemodel::IOperationLog,
                                   public devicemodel::ITextSource,
                                   public devicemodel::IMessageBox {
public:
    // What the panes do for RecordDevice(device, on, ...); by default the
    // call is only written down.
    std::function<void(devicemodel::CIDevice*, int)> record;
    bool popOutFullScreen = false;

    std::vector<std::string> calls;
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) found.push_back(c);
        return found;
    }

    FrameHousekeeping::Services Services() { return {this, this, this, this, this}; }

    // IHousekeepingFrame
    void ShowErrorBox(const std::u16string& text) override { calls.push_back("errorbox " + Utf8(text)); }
    void StopRecordingDevices() override { calls.push_back("stoprecording"); }
    void SaveLiveLayout() override { calls.push_back("savelayout"); }
    void WatchMonitors() override { calls.push_back("watchmonitors"); }
    bool PopOutFullScreen() override { return popOutFullScreen; }
    void SetLoadText(int cpu, int network) override
    {
        calls.push_back("load " + std::to_string(cpu) + " " + std::to_string(network));
    }
    void SetLockTime(int32_t minutes) override { calls.push_back("locktime " + std::to_string(minutes)); }
    void StartWatchdog() override { calls.push_back("startwatchdog"); }
    void StopWatchdog() override { calls.push_back("stopwatchdog"); }
    void ApplyStreamLimit() override { calls.push_back("streamlimit"); }

    // IVideoPaneSet
    void StopDevice(devicemodel::CIDevice*, int) override {}
    void RecordDevice(devicemodel::CIDevice* device, int on, int a, int b) override
    {
        calls.push_back("record " + std::to_string(device->GetID()) + " " + std::to_string(on) + " " +
                        std::to_string(a) + " " + std::to_string(b));
        if (record) record(device, on);
    }
    void RestartDevice(devicemodel::CIDevice*, int, int) override {}
    void UpdateDeviceCaption(devicemodel::CIDevice*) override {}

    // IOperationLog
    std::u16string LoggedInUser() override { return u"operator"; }
    void WriteOperationLog(const devicemodel::OperationLogRecord& entry, int mailKind) override
    {
        calls.push_back("oplog " + Utf8(entry.user) + "|" + Utf8(entry.operation) + "|" + Utf8(entry.detail) + "|" +
                        std::to_string(mailKind));
    }

    // ITextSource: the default texts of the IDs the housekeeping uses.
    std::u16string TranslateString(int id) override
    {
        static const std::map<int, std::u16string> texts{
            {136, u"本地配置"},
            {155, u"修改 "},
            {235, u"操作数据库失败"},
            {343, u".................Current disk \"%c\" is lost,try using another disk to record!"},
            {349, u"。。。。。。。。。发送邮件失败"},
            {391, u"Recording of \"%s\" failed on \"%c\""},
            {392, u"Only today's recordings are left on \"%c\""},
        };
        const auto it = texts.find(id);
        return it == texts.end() ? u"?" : it->second;
    }

    // IMessageBox
    void ShowMessage(const std::u16string& text) override { calls.push_back("message " + Utf8(text)); }

    static std::string Utf8(const std::u16string& text)
    {
        std::string out;
        devicemodel::Utf8FromWide(text, out);
        return out;
    }
};

// Free space and file systems as the test says.
class FakeDiskSpace : public IDiskSpace {
public:
    std::optional<std::int64_t> FreeBytes(char letter) override
    {
        const auto it = free.find(letter);
        return it == free.end() ? std::nullopt : it->second;
    }
    std::optional<std::uint64_t> FileSystem(char letter) override
    {
        const auto it = fileSystem.find(letter);
        return it == fileSystem.end() ? std::optional<std::uint64_t>(static_cast<unsigned char>(letter)) : it->second;
    }
    std::map<char, std::optional<std::int64_t>> free;
    std::map<char, std::uint64_t> fileSystem;  // default: one per letter
};

// A camera whose recording the panes double switches, without a stream.
class PaperCamera : public devicemodel::CIPCamera {
public:
    explicit PaperCamera(uint32_t id, int32_t schedule = 0)
    {
        SetID(id);
        SetRecScheduleID(schedule);
    }
    int32_t IsRecording() const override { return recording; }
    int recording = 0;
};

}  // namespace client::testing
