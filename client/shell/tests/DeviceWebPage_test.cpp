// Device web addresses: built from checked hosts only, and handed to the
// desktop (a recording hook here) as one URL.

#include <gtest/gtest.h>

#include <QUrl>
#include <vector>

#include "sharedwindows/DeviceWebPage.h"
#include "devicemodel/CChannel.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "ui/ShellOpen.h"

namespace client {
namespace {

// Every record gets ID 10, so a test that needs two devices has to renumber one of them. `https`
// goes into Field37, the mark that turns the expected scheme from http to https.
devicemodel::DeviceRecord Record(devicemodel::DeviceType type, const char16_t* host, int httpPort, int https = 0)
{
    devicemodel::DeviceRecord r;
    r.Type = type;
    r.ID = 10;
    r.Host = host;
    r.HttpPort = httpPort;
    r.Field37 = https;
    return r;
}

TEST(DeviceWebPage, AddressOfADeviceFromItsHostPortAndHttpsMark)
{
    struct Case {
        const char16_t* host;
        int port;
        int https;
        const char* url;  // empty: refused
    } cases[] = {
        {u"192.168.1.64", 80, 0, "http://192.168.1.64:80"},
        {u"192.168.1.64", 443, 1, "https://192.168.1.64:443"},
        {u"cam-1.example.org", 8080, 0, "http://cam-1.example.org:8080"},
        {u"localhost", 65535, 0, "http://localhost:65535"},
        {u"", 80, 0, ""},
        {u"10.0.0.1", 0, 0, ""},
        {u"10.0.0.1", 65536, 0, ""},
        // Hostile or broken hosts open nothing.
        {u"1.2.3.256", 80, 0, ""},
        {u"1.2.3", 80, 0, ""},
        {u"evil.example/x?y", 80, 0, ""},
        {u"user@evil.example", 80, 0, ""},
        {u"evil.example:81", 80, 0, ""},
        {u"javascript:alert(1)", 80, 0, ""},
        {u"-bad.example", 80, 0, ""},
        {u"a..b", 80, 0, ""},
        {u"two words", 80, 0, ""},
        {u"host\nX-Injected: 1", 80, 0, ""},
        {u"%65vil.example", 80, 0, ""},
        {u"[::1]", 80, 0, ""},
    };
    // A refused address is compared like any other: an invalid QUrl prints as an empty string,
    // which equals the empty `url` of its row. Accepted addresses keep their port even where it is
    // the scheme's default, as in http with 80.
    for (const Case& c : cases) {
        devicemodel::CIPCamera camera(Record(devicemodel::kDeviceIpCamera, c.host, c.port, c.https));
        EXPECT_EQ(sharedwindows::DeviceWebPageUrl(camera).toString().toStdString(), c.url)
            << QString::fromStdU16String(c.host).toStdString();
    }
    // A DNS label may have 63 characters. This one has 64 while the whole host has just 72, so it
    // is the label's length that gets the address refused.
    const std::u16string longLabel(64, u'a');
    devicemodel::CIPCamera tooLong(Record(devicemodel::kDeviceIpCamera, (longLabel + u".example").c_str(), 80));
    EXPECT_FALSE(sharedwindows::DeviceWebPageUrl(tooLong).isValid());
}

TEST(DeviceWebPage, RecorderChannelOpensItsRecordersPageWithTheRecordersMark)
{
    devicemodel::CNVR recorder(Record(devicemodel::kDeviceRecorder, u"10.0.0.9", 8443, 1));
    // The channel's own host is empty, its port 80 and its https mark 0. The expected https
    // address with port 8443 can therefore come from nowhere but the attached recorder.
    devicemodel::DeviceRecord channelRecord = Record(devicemodel::kDeviceChannel, u"", 80);
    channelRecord.ID = 11;
    devicemodel::CChannel channel(channelRecord);
    channel.AttachParent(&recorder);
    EXPECT_EQ(sharedwindows::DeviceWebPageUrl(channel).toString().toStdString(), "https://10.0.0.9:8443");
}

TEST(DeviceWebPage, OpenHandsOnlyCheckedAddressesToTheDesktop)
{
    std::vector<QUrl> opened;
    // The hook captures `opened` by reference, so it must not stay installed beyond this test.
    const ui::ShellOpenHook previous = ui::setShellOpenHook([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    devicemodel::CIPCamera good(Record(devicemodel::kDeviceIpCamera, u"10.0.0.1", 80));
    devicemodel::CIPCamera bad(Record(devicemodel::kDeviceIpCamera, u"evil.example/../x", 80));
    EXPECT_TRUE(sharedwindows::OpenDeviceWebPage(good));
    EXPECT_FALSE(sharedwindows::OpenDeviceWebPage(bad));
    // The earlier hook is restored before the ASSERT, which returns from the test when it fails
    // and would otherwise leave a hook pointing at a dead vector.
    ui::setShellOpenHook(previous);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), "http://10.0.0.1:80");
}

}  // namespace
}  // namespace client
