/*
 * Checks how the [Discovery] section of an ini file becomes a port, a destination and an
 * allow-list, and which local addresses that list admits. Each test has its own temporary folder,
 * into which Read writes a config.ini before parsing it. A value that is not valid must give its
 * key's default, 6789 or 255.255.255.255.
 */
#include "discovery/DiscoverySettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarvo::discovery;
namespace fs = std::filesystem;

class DiscoverySettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = (fs::temp_directory_path() / "discovery_settings.XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the string's writable buffer.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_dir = dir;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    DiscoverySettings Read(const std::string& section)
    {
        const fs::path file = m_dir / "config.ini";
        // The port=1 under [Other] catches a reader that ignores section names. The stream is a
        // temporary, so the file is written out and closed before it is read back.
        std::ofstream(file) << "[Other]\nport=1\n[Discovery]\n"
                            << section;
        return ReadDiscoverySettings(file);
    }

    fs::path m_dir;
};

TEST_F(DiscoverySettingsTest, MissingFileGivesTheDefaults)
{
    const DiscoverySettings s = ReadDiscoverySettings(m_dir / "none.ini");
    EXPECT_EQ(s.port, 6789);
    EXPECT_EQ(s.destination, 0xFFFFFFFFu);
    EXPECT_TRUE(s.interfaces.empty());
}

TEST_F(DiscoverySettingsTest, InvalidValuesReadAsTheirDefaults)
{
    struct Case {
        const char* lines;
        std::uint16_t port;
        std::uint32_t destination;
    };
    // 65535 is the largest port; 0 and 65536 lie just outside the range, and 65536 cut to 16 bits
    // would become 0.
    const Case cases[] = {
        {"port=7000\ndestination=127.0.0.1\n", 7000, 0x7F000001},
        {"port = 65535 \ndestination= 127.255.255.255\n", 65535, 0x7FFFFFFF},
        {"port=0\n", 6789, 0xFFFFFFFF},
        {"port=65536\n", 6789, 0xFFFFFFFF},
        {"port=99999999999999999999\n", 6789, 0xFFFFFFFF},
        {"port=-5\n", 6789, 0xFFFFFFFF},
        {"port=12ab\n", 6789, 0xFFFFFFFF},
        {"port=\ndestination=\n", 6789, 0xFFFFFFFF},
        {"destination=1.2.3\n", 6789, 0xFFFFFFFF},
        {"destination=256.1.1.1\n", 6789, 0xFFFFFFFF},
        {"destination=devices.example\n", 6789, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        const DiscoverySettings s = Read(c.lines);
        EXPECT_EQ(s.port, c.port) << c.lines;
        EXPECT_EQ(s.destination, c.destination) << c.lines;
    }
}

TEST_F(DiscoverySettingsTest, AllowListNamesInterfacesOrAddresses)
{
    // Commas and semicolons both separate, blanks around a name are dropped, and the empty item
    // between the two semicolons vanishes.
    const DiscoverySettings s = Read("interfaces=lo, 192.0.2.9;;eth1\n");
    EXPECT_EQ(s.interfaces, (std::vector<std::string>{"lo", "192.0.2.9", "eth1"}));

    struct Case {
        tarvo::net::LocalIPv4Address local;
        bool allowed;
    };
    const Case cases[] = {
        {{"lo", 0x7F000001, true}, true},      // by name
        {{"eth0", 0xC0000209, false}, true},   // by address
        {{"eth0", 0xC000020A, false}, false},  // neither
        {{"eth1", 0x0A000001, false}, true},
        {{"eth10", 0x0A000002, false}, false},  // names match whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.Allows(c.local), c.allowed) << c.local.interfaceName << " " << c.local.address;

    // An empty list means no restriction, not that nothing is allowed.
    const DiscoverySettings all = Read("interfaces=\n");
    EXPECT_TRUE(all.Allows({"anything", 0x01020304, false}));
}

}  // namespace
