#pragma once
// Scoutlib: the device search dialog. A program calls popupSearch with one
// of its windows; the modal dialog searches the local networks for the
// maker's devices, lists those that answer, opens their web pages, and for
// every device the operator adds sends message kDeviceSearchAddMessage to
// that window:
//
//   wParam 0, lParam the address of the device's DevicePropertyMap.
//
// The message is sent (not posted) on the GUI thread; the map belongs to
// the dialog and is valid only while the receiver handles the message,
// which neither keeps nor frees it. The receiver answers with a
// DeviceSearchAnswer; once every device of one Add has been sent, the
// dialog lists those not taken, each with its reason, in one box. Keys and
// kinds:
//
//   "type"      number  3 cameras and door stations, 4 decoders, 8 intercoms
//   "channel"   number  0
//   "https"     number  1 when the device's web interface is HTTPS, else 0
//                       (not set for intercoms)
//   "web_port"  number  the device's HTTP port
//   "rtsp_port" number  the device's RTSP port
//   "address"   text    the device's IPv4 address, dotted
//   "name"      text    the device name (the address when it has none),
//                       "_" and the last eight characters of its MAC with
//                       '-' for ':', e.g. "Cam1_12-34-56"; control
//                       characters and / ? : \ % # ' * < > | " are '_'
//
// The library uses the program's window layer and language (the texts of
// its own resource folder in the language the program set). Where it
// searches is set in [Discovery] of Data/config.ini (see
// discovery/DiscoverySettings.h); the title comes from [STRING] "Search".

#include <QString>
#include <cstdint>
#include <map>
#include <string>

#include "ui/UiTypes.h"

#if defined(SCOUTLIB_BUILDING)
#define SCOUTLIB_API __attribute__((visibility("default")))
#else
#define SCOUTLIB_API
#endif

// The message sent to the caller's window for each device added.
inline constexpr ui::MsgId kDeviceSearchAddMessage = 1522;

// The receiver's answer to kDeviceSearchAddMessage: taken (also what a
// receiver answers that says nothing), or why the device was not added.
enum DeviceSearchAnswer : ui::LResult {
    kSearchAddTaken = 0,
    kSearchAddExists = 1,        // a device with this address and RTSP port is there already
    kSearchAddKindNotTaken = 2,  // the program adds no device of this kind
    kSearchAddNoAddress = 3,     // no address or RTSP port the program can use
    kSearchAddFull = 4,          // the program holds as many devices as it can
    kSearchAddNoLogin = 5,       // the login for the found devices was not given
    kSearchAddNotStored = 6,     // storing the device failed
};

// One value of a device record: a number or a text. Receivers read the kind
// first; a key of the other kind counts as missing.
struct DeviceProperty {
    static constexpr std::int32_t kText = 2;
    static constexpr std::int32_t kNumber = 3;

    std::int32_t kind = kNumber;
    std::string reserved;     // always empty
    QString text;             // kind kText
    std::int32_t number = 0;  // kind kNumber
};

using DevicePropertyMap = std::map<std::string, DeviceProperty>;

class SCOUTLIB_API IDeviceSeach {
public:
    IDeviceSeach();
    virtual ~IDeviceSeach();
    IDeviceSeach(const IDeviceSeach&) = delete;
    IDeviceSeach& operator=(const IDeviceSeach&) = delete;

    // Runs the search dialog modally, owned by `parent`, and returns 0 once
    // it has closed; each device added meanwhile has been sent to `parent`.
    // GUI thread only (the thread of the program's QApplication).
    int popupSearch(ui::WindowHandle parent);
};
