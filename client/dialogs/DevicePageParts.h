#pragma once
// What the property pages of the device configuration pane share: host
// name lookups off the GUI thread with a limit, the linkage and schedule lists,
// the name checks, host texts from an address or a domain, and the
// live-view performance and PTZ auto-poll settings of cameras and
// channels. GUI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/CRuleCtrl.h"
#include "ui/Dialog.h"

namespace devicemodel {
class CIDevice;
class ScheduleList;
class TriggerMap;
}  // namespace devicemodel

namespace ui {
class DataExchange;
}

namespace client {

class IDeviceConfigFrame;

// A host name's dotted IPv4 address, looked up on a worker thread while the
// GUI thread shows the wait cursor and handles everything but the
// operator's input; given up after `limit` (the resolver's own time-outs
// and retries can run to minutes): empty then, as for a name that does not
// resolve. The lookup itself finishes in the background. `resolve`: the
// lookup (tests); ResolveIPv4 by default.
inline constexpr std::chrono::milliseconds kHostLookupLimit{5000};
std::string ResolveWithin(const std::string& name, std::chrono::milliseconds limit = kHostLookupLimit,
                          std::function<std::string(const std::string&)> resolve = {});

// "选择联动" (data 0) and each linkage (name, ID) in ascending ID.
void FillLinkageList(ui::Dialog& page, int listId, devicemodel::TriggerMap& triggers);
// "选择时间表" (data 0) and each schedule (name, ID).
void FillScheduleList(ui::Dialog& page, int listId, devicemodel::ScheduleList& schedules);
// Selects the entry with that item data; without one, entry 0 (none).
// False when there was no such entry.
bool SelectByData(ui::Dialog& page, int listId, int32_t data);
// The item data of the selection; -1 without one.
int32_t SelectedData(ui::Dialog& page, int listId);

// The checks of a device's new name: not empty, no file-name character and,
// when it differs from the device's, not another device's. False after a
// refusal (shown, the name edit focused). The name is trimmed.
bool CheckNewName(ui::Dialog& page, IDeviceConfigFrame& frame, const devicemodel::CIDevice& device, std::u16string& name,
                  int nameEdit);
// The host text of an address (host type 1) or a domain: the trimmed
// domain when it resolves; nothing (the refusal shown) when it does not.
std::optional<std::u16string> HostTextOf(ui::Dialog& page, int32_t hostType, uint32_t address,
                                         const std::u16string& domain);
// The address of a stored host text (0 when it is no dotted address).
uint32_t AddressOf(const std::u16string& host);

// A message box over the page with the translated text.
void ShowPageMessage(ui::Dialog& page, int textId, char16_t shown = 0);

// The live-view performance ruler, the default-performance box and the PTZ
// auto-poll settings with the preset list of a camera or channel page.
class PollSettings {
public:
    // Controls, the same on both pages.
    static constexpr int kDefaultPerformance = 1286;
    static constexpr int kRuler = 226;
    static constexpr int kLeastDelayLabel = 223;
    static constexpr int kBestFluencyLabel = 224;
    static constexpr int kAutoPoll = 1288;
    static constexpr int kPollInterval = 1292;
    static constexpr int kPtzSpeed = 1290;
    static constexpr int kPresetList = 1294;
    static constexpr int kPresetNumber = 1296;
    static constexpr int kAddPreset = 1017;
    static constexpr int kDeletePreset = 1020;
    static constexpr int kRulerTicks = 40;
    static constexpr int kMsPerTick = 50;
    static constexpr size_t kMaxPresets = 100;

    // Puts the ruler in place of its template control, fills the lists and
    // routes the page's preset buttons, box and ruler to this object;
    // `changed` runs after each change the operator makes.
    void Create(ui::Dialog& page, std::function<void()> changed);
    void Load(const devicemodel::CIDevice& device);
    // Sets the device's performance, presets, interval, auto-poll and speed.
    void Apply(devicemodel::CIDevice& device) const;
    // The ruler's tick message.
    bool OnRulerMessage(ui::MsgId message, ui::WParam w);

    const std::vector<uint32_t>& Presets() const { return m_presets; }
    CRuleCtrl& Ruler() { return m_ruler; }

private:
    void OnDefaultPerformance();
    void ShowRuler(bool show);
    void AddPreset();
    void DeletePreset();
    void OnPresetNumber();

    ui::Dialog* m_page = nullptr;
    std::function<void()> m_changed;
    CRuleCtrl m_ruler;
    std::vector<uint32_t> m_presets;
    int m_presetNumber = 1;
};

// The choice between an IP address and a domain for a device's host: two
// radio buttons, the address control and the domain edit, of which only the
// chosen one is enabled.
class HostChoice {
public:
    struct Ids {
        int addressRadio;
        int address;
        int domainRadio;
        int domainEdit;
    };

    // Routes the radio buttons; `changed` runs after the operator's pick.
    void Create(ui::Dialog& page, Ids ids, std::function<void()> changed);
    // The device's host text into the address control or the domain edit.
    void Load(int32_t hostType, const std::u16string& host);
    void SetHostType(int32_t hostType);
    int32_t HostType() const { return m_hostType; }
    // Reads the address and the domain with the page's other values.
    void Exchange(ui::DataExchange& dx);
    // The host text of what was read (HostTextOf), no other device's with
    // that port: nothing after a refusal (shown).
    std::optional<std::u16string> CheckHost(IDeviceConfigFrame& frame, const devicemodel::CIDevice& device, int port) const;

private:
    ui::Dialog* m_page = nullptr;
    Ids m_ids{};
    int32_t m_hostType = 1;
    QString m_domain;
    uint32_t m_address = 0;
};

// The connection settings of an encoder or IP camera page: name, address
// or domain, login, RTSP port, the web server's port (where the page has
// the field), protocol, description and the relay group.
class ConnectionSettings {
public:
    static constexpr int kNameEdit = 1078;
    static constexpr int kAddressRadio = 1153;
    static constexpr int kAddress = 1074;
    static constexpr int kDomainRadio = 1154;
    static constexpr int kDomainEdit = 1025;
    static constexpr int kUserEdit = 1087;
    static constexpr int kRtspPort = 1104;
    static constexpr int kDescribeEdit = 1124;
    static constexpr int kRelayCheck = 1155;
    static constexpr int kRelayPort = 1105;
    static constexpr int kRelayAddressRadio = 1158;
    static constexpr int kRelayDomainRadio = 1166;
    static constexpr int kRelayDomainEdit = 1269;
    static constexpr int kMaxName = 31;
    static constexpr int kMaxUser = 31;
    static constexpr int kMaxPassword = 63;
    static constexpr int kMaxText = 127;

    // The controls that differ between the pages.
    struct Ids {
        int password;
        int protocol;
        int relayAddress;
        int webPort = 0;  // 0: the page has no such field
    };
    // What Save writes, all checked.
    struct Values {
        std::u16string name, user, password, describe, host, relayHost;
        int32_t hostType = 1, relayHostType = 1, rtspPort = 554, protocol = 0, relay = 0, relayPort = 554;
        std::optional<int32_t> webPort;  // 1 to 65535; none without the field
    };

    // Routes the radio buttons and the relay box; `changed` runs after each
    // change the operator makes.
    void Create(ui::Dialog& page, Ids ids, std::function<void()> changed);
    void Load(const devicemodel::CIDevice& device);
    // Reads and checks the controls against the device: nothing (after a
    // refusal shown) when a value is refused, the name is taken, a domain
    // does not resolve or the address and port are another device's.
    std::optional<Values> Check(IDeviceConfigFrame& frame, const devicemodel::CIDevice& device);
    static void Apply(const Values& values, devicemodel::CIDevice& device);
    // The edits and lists whose change enables Save.
    std::vector<int> Edits() const;
    std::vector<int> Lists() const { return {m_ids.protocol}; }

private:
    void SetRelayHostType(int32_t hostType);
    void EnableRelay(bool on);

    ui::Dialog* m_page = nullptr;
    Ids m_ids{};
    std::function<void()> m_changed;
    HostChoice m_host;
    int32_t m_relayHostType = 1;
};

}  // namespace client
