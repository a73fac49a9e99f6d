/*
 * Checks the request and reply datagrams against byte arrays built by hand at literal offsets. The
 * arrays do not use the structs, so a field that moved or was written in the wrong byte order
 * shows up as a difference. Readers are fed one good datagram and copies of it with a single thing
 * spoiled, and their answer is compared with the one expected for that damage.
 */
#include "discovery/SearchDatagrams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tarvo::discovery;

using Bytes = std::vector<std::uint8_t>;

// Copies the text without a terminator and without a bounds check; offset plus length must stay
// within the array. Fields end in NUL only where the array was zeroed beforehand.
void Put(Bytes& bytes, std::size_t offset, const std::string& text)
{
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}

TEST(SearchRequestTest, MatchesTheHandBuiltDatagram)
{
    Bytes expected(256, 0);
    Put(expected, 0, "kestrovanel");
    expected[12] = 2;
    Put(expected, 13, "192.168.1.20");
    expected[255] = 1;

    const SearchRequest request = MakeSearchRequest(0xC0A80114);
    ASSERT_EQ(sizeof request, expected.size());
    EXPECT_EQ(Bytes(reinterpret_cast<const std::uint8_t*>(&request),
                    reinterpret_cast<const std::uint8_t*>(&request) + sizeof request),
              expected);

    // The longest address still leaves the rest of its 48 bytes zero.
    const SearchRequest widest = MakeSearchRequest(0xFFFFFFFF);
    EXPECT_EQ(FieldText(widest.sender), "255.255.255.255");
    // The 15 characters take indexes 0 to 14, so 15 is the first padding byte.
    EXPECT_EQ(widest.sender[15], '\0');
}

TEST(SearchRequestTest, ReaderTakesRequestsOnly)
{
    const SearchRequest good = MakeSearchRequest(0x7F000001);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&good);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        bool taken;
    };
    const Case cases[] = {
        {"as sent", [](Bytes&) {}, true},
        {"255 bytes", [](Bytes& b) { b.pop_back(); }, false},
        {"wrong magic", [](Bytes& b) { b[0] = 'K'; }, false},
        {"no zero at 11", [](Bytes& b) { b[11] = 'x'; }, false},
        {"a reply's kind", [](Bytes& b) { b[12] = 1; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so the damage done by one does not reach the next.
        Bytes datagram(bytes, bytes + sizeof good);
        c.spoil(datagram);
        SearchRequest read;
        EXPECT_EQ(ReadSearchRequest(datagram.data(), datagram.size(), read), c.taken) << c.what;
        // The struct is only filled when the request is taken; otherwise its contents must not be
        // looked at.
        if (c.taken) {
            EXPECT_EQ(FieldText(read.sender), "127.0.0.1");
        }
    }
}

// A camera's reply written byte by byte at the offsets of the wire format.
Bytes FixtureReply()
{
    Bytes b(220, 0);
    Put(b, 0, "kestrovanel");
    b[12] = 1;
    Put(b, 13, "IPCAMERA");
    const std::uint8_t mac[6] = {0x02, 0x00, 0xAB, 0x12, 0x34, 0x56};
    std::memcpy(b.data() + 23, mac, 6);
    Put(b, 60, "127.0.0.3");
    Put(b, 90, "Cam1");
    b[156] = 0x00, b[157] = 0x00, b[158] = 0x1F, b[159] = 0x90;  // 8080
    // The top bit is set, so a conversion through a signed number would be noticed.
    b[160] = 0x80, b[161] = 0x00, b[162] = 0x02, b[163] = 0x2A;  // above INT32_MAX
    // The two flags sit side by side and get different values, so reading one for the other fails
    // the test.
    b[164] = 7;
    b[165] = 1;
    Put(b, 174, "IPC-QVK4820");
    Put(b, 206, "V2.3.4");
    return b;
}

// The source must match the address text in the fixture, or ReadSearchReply refuses it.
constexpr std::uint32_t kSource = 0x7F000003;  // 127.0.0.3

TEST(SearchReplyTest, ReadsEveryFieldOfTheHandBuiltReply)
{
    const Bytes datagram = FixtureReply();
    SearchReply reply;
    ASSERT_EQ(ReadSearchReply(datagram.data(), datagram.size(), kSource, ReplyKinds::RepliesOnly, reply),
              ReplyVerdict::Accepted);
    EXPECT_EQ(reply.kind, 1);
    EXPECT_EQ(FieldText(reply.deviceKind), "IPCAMERA");
    EXPECT_EQ(MacText(reply), "02:00:AB:12:34:56");
    EXPECT_EQ(FieldText(reply.address), "127.0.0.3");
    EXPECT_EQ(FieldText(reply.name), "Cam1");
    EXPECT_EQ(BigEndian32(reply.webPort), 8080u);
    EXPECT_EQ(BigEndian32(reply.rtspPort), 0x8000022Au);
    EXPECT_EQ(reply.connectionFlag, 7);
    EXPECT_EQ(reply.httpsFlag, 1);
    EXPECT_EQ(FieldText(reply.model), "IPC-QVK4820");
    EXPECT_EQ(FieldText(reply.firmware), "V2.3.4");
}

TEST(SearchReplyTest, VerdictsOnSpoiledReplies)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        ReplyKinds kinds;
        ReplyVerdict verdict;
    };
    const auto outcomes = ReplyKinds::RepliesAndOutcomes;
    const auto replies = ReplyKinds::RepliesOnly;
    const Case cases[] = {
        {"as sent", [](Bytes&) {}, replies, ReplyVerdict::Accepted},
        {"219 bytes", [](Bytes& b) { b.pop_back(); }, outcomes, ReplyVerdict::Short},
        {"12 bytes", [](Bytes& b) { b.resize(12); }, outcomes, ReplyVerdict::Short},
        {"empty", [](Bytes& b) { b.clear(); }, outcomes, ReplyVerdict::Short},
        {"longer than 220", [](Bytes& b) { b.resize(300, 0xEE); }, replies, ReplyVerdict::Accepted},
        {"wrong magic", [](Bytes& b) { b[0] = 'K'; }, outcomes, ReplyVerdict::WrongMagic},
        {"magic cut short", [](Bytes& b) { b[10] = 0; }, outcomes, ReplyVerdict::WrongMagic},
        {"no NUL at 11", [](Bytes& b) { b[11] = 'X'; }, outcomes, ReplyVerdict::WrongMagic},
        {"kind 2, a request", [](Bytes& b) { b[12] = 2; }, outcomes, ReplyVerdict::WrongKind},
        {"kind 0", [](Bytes& b) { b[12] = 0; }, outcomes, ReplyVerdict::WrongKind},
        {"kind 3", [](Bytes& b) { b[12] = 3; }, outcomes, ReplyVerdict::WrongKind},
        {"kind 4 taken by the dialog", [](Bytes& b) { b[12] = 4; }, outcomes, ReplyVerdict::Accepted},
        {"kind 4 refused by the upgrade tool", [](Bytes& b) { b[12] = 4; }, replies, ReplyVerdict::WrongKind},
        {"another device's address", [](Bytes& b) { Put(b, 60, "127.0.0.4"); }, replies,
         ReplyVerdict::AddressNotSource},
        {"address with leading zero", [](Bytes& b) { Put(b, 60, "127.0.0.03"); }, replies,
         ReplyVerdict::AddressNotSource},
        {"address with a blank", [](Bytes& b) { Put(b, 60, "127.0.0.3 "); }, replies,
         ReplyVerdict::AddressNotSource},
        {"empty address", [](Bytes& b) { std::memset(b.data() + 60, 0, 30); }, replies,
         ReplyVerdict::AddressNotSource},
        {"address without terminator", [](Bytes& b) { std::memset(b.data() + 69, '0', 21); }, replies,
         ReplyVerdict::AddressNotSource},
    };
    for (const Case& c : cases) {
        Bytes datagram = FixtureReply();
        c.spoil(datagram);
        SearchReply reply;
        EXPECT_EQ(ReadSearchReply(datagram.data(), datagram.size(), kSource, c.kinds, reply), c.verdict) << c.what;
    }
}

TEST(SearchReplyTest, TextsWithoutTerminatorsEndAtTheForcedOnes)
{
    Bytes datagram = FixtureReply();
    // The address field is left out of the overwriting, because it must still equal the source for
    // the reply to be accepted.
    std::memset(datagram.data() + 13, 'K', 10);   // device kind, 13-22
    std::memset(datagram.data() + 90, 'N', 64);   // name, 90-153
    std::memset(datagram.data() + 166, 0xFF, 8);  // 166-173
    std::memset(datagram.data() + 174, 'M', 32);  // model, 174-205
    std::memset(datagram.data() + 206, 'F', 14);  // firmware and 219
    SearchReply reply;
    ASSERT_EQ(ReadSearchReply(datagram.data(), datagram.size(), kSource, ReplyKinds::RepliesOnly, reply),
              ReplyVerdict::Accepted);
    // Each text loses exactly its last byte to the terminator: 10, 64, 32 and 13 bytes leave 9,
    // 63, 31 and 12 characters.
    EXPECT_EQ(FieldText(reply.deviceKind), std::string(9, 'K'));
    EXPECT_EQ(FieldText(reply.name), std::string(63, 'N'));
    EXPECT_EQ(FieldText(reply.model), std::string(31, 'M'));
    EXPECT_EQ(FieldText(reply.firmware), std::string(12, 'F'));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&reply);
    // Byte 89 is 0 in the fixture already; the other five were overwritten above, so a 0 there can
    // only come from the reader.
    for (const std::size_t offset : {22, 89, 153, 173, 205, 218})
        EXPECT_EQ(bytes[offset], 0) << offset;
    EXPECT_EQ(bytes[172], 0xFF);  // bytes that are not read stay as sent
    EXPECT_EQ(bytes[219], 'F');
}

TEST(SearchReplyTest, BuiltReplyCarriesTheMagicAndKindOnly)
{
    const SearchReply reply = MakeSearchReply(kSearchOutcomeKind);
    Bytes expected(220, 0);
    Put(expected, 0, "kestrovanel");
    expected[12] = 4;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&reply);
    // Comparing the whole image also proves that no byte besides the magic and the kind was set.
    EXPECT_EQ(Bytes(bytes, bytes + sizeof reply), expected);

    SearchReply written = reply;
    // Four different bytes make the order visible: the highest, 1, must come first.
    SetBigEndian32(written.webPort, 0x01020304);
    EXPECT_EQ(written.webPort[0], 1);
    EXPECT_EQ(written.webPort[3], 4);
    SetFieldText(written.firmware, "ABCDEFGHIJKLMNOP");  // cut to the field, no terminator
    // The length is given because the cut text fills all 13 bytes; read as a C string it would run
    // on into the next field.
    EXPECT_EQ(std::string(written.firmware, 13), "ABCDEFGHIJKLM");
}

}  // namespace
