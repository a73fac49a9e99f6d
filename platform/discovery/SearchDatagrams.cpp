/*
 * Builds and checks the fixed-size datagrams of the device search. The readers copy the bytes into
 * a struct before looking at fields, so the input needs no alignment, but the output may be
 * overwritten even when the datagram is refused. The first check a reply fails gives its verdict.
 */
#include "discovery/SearchDatagrams.h"

#include <cstring>

#include "net/LocalIPv4Addresses.h"

namespace tarvo::discovery {

SearchRequest MakeSearchRequest(std::uint32_t sender)
{
    SearchRequest request{};
    std::memcpy(request.magic, kSearchMagic, kSearchMagicLength);
    request.kind = kSearchRequestKind;
    SetFieldText(request.sender, net::DottedIPv4(sender));
    request.last = 1;
    return request;
}

bool ReadSearchRequest(const void* data, std::size_t length, SearchRequest& request)
{
    if (length < sizeof request)
        return false;
    std::memcpy(&request, data, sizeof request);
    return std::memcmp(request.magic, kSearchMagic, kSearchMagicLength) == 0 && request.zero == 0 &&
           request.kind == kSearchRequestKind;
}

ReplyVerdict ReadSearchReply(const void* data, std::size_t length, std::uint32_t source, ReplyKinds kinds,
                             SearchReply& reply)
{
    // The length may exceed the buffer: DeviceSearch passes the datagram's full size, so only
    // sizeof reply bytes may be read.
    if (length < sizeof reply)
        return ReplyVerdict::Short;
    std::memcpy(&reply, data, sizeof reply);
    // The magic with its NUL, so "kestrovanelX..." is another vendor's.
    if (std::memcmp(reply.magic, kSearchMagic, sizeof reply.magic) != 0)
        return ReplyVerdict::WrongMagic;
    const bool outcome = reply.kind == kSearchOutcomeKind && kinds == ReplyKinds::RepliesAndOutcomes;
    if (reply.kind != kSearchReplyKind && !outcome)
        return ReplyVerdict::WrongKind;

    // Ends the texts inside their fields before the address is read below; one that fills its
    // field loses its last character.
    reply.deviceKind[sizeof reply.deviceKind - 1] = '\0';
    reply.address[sizeof reply.address - 1] = '\0';
    reply.name[sizeof reply.name - 1] = '\0';
    reply.unread3[sizeof reply.unread3 - 1] = 0;
    reply.model[sizeof reply.model - 1] = '\0';
    reply.firmware[sizeof reply.firmware - 1] = '\0';

    // Compared as text, so a reply relayed from another address than the one it states is refused.
    if (FieldText(reply.address) != net::DottedIPv4(source))
        return ReplyVerdict::AddressNotSource;
    return ReplyVerdict::Accepted;
}

SearchReply MakeSearchReply(std::uint8_t kind)
{
    SearchReply reply{};
    // Copies the NUL too, since ReadSearchReply compares the whole field.
    std::memcpy(reply.magic, kSearchMagic, sizeof reply.magic);
    reply.kind = kind;
    return reply;
}

std::uint32_t BigEndian32(const std::uint8_t (&bytes)[4])
{
    // The casts come before the shifts because a byte promotes to int, which 0xC0 << 24 would
    // overflow; C0 A8 01 14 gives 0xC0A80114 on any host.
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

void SetBigEndian32(std::uint8_t (&bytes)[4], std::uint32_t value)
{
    bytes[0] = std::uint8_t(value >> 24);
    bytes[1] = std::uint8_t(value >> 16);
    bytes[2] = std::uint8_t(value >> 8);
    bytes[3] = std::uint8_t(value);
}

std::string MacText(const SearchReply& reply)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < sizeof reply.mac; ++i) {
        if (i > 0)
            text += ':';
        // High nibble first, so 0x0A gives "0A".
        text += kHex[reply.mac[i] >> 4];
        text += kHex[reply.mac[i] & 0xF];
    }
    return text;
}

}  // namespace tarvo::discovery
