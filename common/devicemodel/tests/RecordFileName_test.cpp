// Which device a record file is named after; the name's form is the record
// file library's (devlink/media/tests/RecordFileNames_test.cpp).

#include <gtest/gtest.h>

#include <string>

#include "devicemodel/CChannel.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/RecordFileName.h"
#include "media/RecordFileNames.h"

namespace devicemodel {
namespace {

// Compares the paths built by BuildRecordFileName with whole expected strings. The type picks the
// folder, and the begin time gives both the day folder and the stamp in the name. A channel
// attached to a recorder takes the name and RTSP port from it but keeps its own host and channel
// number. Input that gives no valid path yields an empty string.
TEST(RecordFileName, NamedAfterTheDeviceOrItsRecorder)
{
    CIPCamera camera;
    camera.SetName(u"门 Gate");
    camera.SetHost(u"192.168.1.20");
    camera.SetRtspPort(554);
    camera.SetChannelNum(1);

    CNVR recorder;
    recorder.SetName(u"NVR");
    recorder.SetRtspPort(8554);  // a channel reports its recorder's
    CChannel channel;
    channel.SetName(u"Lobby");
    channel.SetHost(u"10.0.0.5");
    channel.SetChannelNum(3);
    ASSERT_EQ(channel.AttachParent(&recorder), 1);
    // It sets no RTSP port, yet its path is expected to show 554, the port a channel reports
    // without a recorder.
    CChannel orphan;
    orphan.SetName(u"Yard");
    orphan.SetHost(u"10.0.0.6");
    orphan.SetChannelNum(2);

    const std::time_t begin = devlink::LocalTime(2026, 12, 14, 8, 9, 10);
    struct Case {
        const char* what;
        const CIDevice* device;
        int32_t type;
        char16_t drive;
        std::u16string path;
    };
    // Types 7, 9 and 1 map to Io, Manual and Auto, while 3 has no folder. U+0414 is a Cyrillic
    // letter, so the drive check has to accept Latin letters only.
    const Case cases[] = {
        {"a camera", &camera, 7, u'D', u"D:\\Record\\Io\\2026-12-14\\门 Gate(192.168.1.20_554)_1_2026_12_14_08_09_10.h264"},
        {"a channel takes its recorder's name", &channel, 9, u'E',
         u"E:\\Record\\Manual\\2026-12-14\\NVR(10.0.0.5_8554)_3_2026_12_14_08_09_10.h264"},
        {"a channel without recorder keeps its own", &orphan, 1, u'E',
         u"E:\\Record\\Auto\\2026-12-14\\Yard(10.0.0.6_554)_2_2026_12_14_08_09_10.h264"},
        {"type without folder", &camera, 3, u'C', u""},
        {"drive that is no letter", &camera, 7, u'\u0414', u""},
        {"no device", nullptr, 7, u'C', u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BuildRecordFileName(c.device, c.type, c.drive, begin), c.path);
    }
}

}  // namespace
}  // namespace devicemodel
