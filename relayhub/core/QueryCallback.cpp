/*
 * Serves the engine's queries through one entry point that picks a handler by the query type.
 * Sources, relay channels and alarm outputs start from a row of the device table, while lists and
 * updates are built from a copy of the device views. The handlers write into the caller's buffers
 * at fixed offsets, and `io` often carries the request in and the result out, so it is read before
 * it is overwritten. What they share is the context behind one atomic pointer.
 */
#include "relayhub/core/QueryCallback.h"

#include "castlib/VQTransmit.h"
#include "relayhub/core/AlarmOutput.h"
#include "relayhub/core/RelayCredentials.h"
#include "relayhub/core/RelayDeviceList.h"
#include "store/AccessDb.h"
#include "store/CheckedField.h"
#include "store/CommonHelpers.h"

#include <atomic>
#include <cstring>
#include <set>
#include <vector>

namespace relayhub {
namespace {

std::atomic<const RelayQueryContext*> g_context{nullptr};

// memcpy lets the target have any alignment; the value is stored in host byte order.
void PutInt32(uint8_t* at, int32_t value) { std::memcpy(at, &value, 4); }

// A text of the device code page into a zeroed field: at most `limit` bytes
// and the terminator; a longer text (or one the code page lacks) stays
// empty.
void PutAnsi(uint8_t* at, size_t limit, const std::string& utf8)
{
    const auto ansi = tarvo::store::Utf8ToAnsi(utf8);
    if (ansi && ansi->size() <= limit)
        std::memcpy(at, ansi->data(), ansi->size());
}

// The same, cut to fit (the engine's fixed fields of a source).
void CopyCut(char* field, size_t size, const std::string& utf8)
{
    const std::string text = tarvo::store::Utf8ToAnsi(utf8).value_or(std::string());
    // One byte is held back for the terminator, so a 32-byte field takes at most 31 bytes of text.
    // A text that cannot be converted leaves the field empty.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

int32_t ChannelNumber(const tarvo::store::Recordset& rs)
{
    return tarvo::store::GetCheckedField(rs, "ChannelNum", tarvo::store::kChannelNumberRange, 0, "Device");
}

// False stands for a failed query as well as for an ID without a row, and the callers answer both
// alike. On true, `rs` stands on the row.
bool SelectDevice(const RelayQueryContext& ctx, int32_t id, tarvo::store::Recordset& rs)
{
    if (!tarvo::store::OpenRecordset(ctx.conn, rs, "SELECT * FROM [DEVICE] WHERE ([ID] = ?)", {id}))
        return false;
    rs.MoveFirst();
    return !rs.IsEOF();
}

// Integer division drops the last digit: 1234 gives 1230, and 1230 stays 1230. A source ID is thus
// a row's ID plus a digit in the last place.
int32_t RowId(int sourceId) { return sourceId / 10 * 10; }

// Reads at most 256 bytes, so a text without a terminator ends there. The result is a copy, which
// lets the handlers write their answer over `io` afterwards.
std::string AuthText(const void* io)
{
    const char* text = static_cast<const char*>(io);
    return std::string(text, strnlen(text, 256));
}

// Returns 1 whether or not the row exists; the caller learns that from *io, and `info` is
// untouched when it is 0.
int SourceLookup(const RelayQueryContext& ctx, int id, TransmitSourceInfo* info, int* io)
{
    tarvo::store::Recordset rs;
    if (!SelectDevice(ctx, RowId(id), rs)) {
        *io = 0;
        return 1;
    }
    info->result = 0;
    info->transport = 1;
    // Any last digit but 0 moves the channel up by 4: with ChannelNum 2, source 1230 gives 2 and
    // source 1231 gives 6.
    info->channel = ChannelNumber(rs) + (id % 10 != 0 ? 4 : 0);
    CopyCut(info->host, sizeof info->host, rs.GetField("Host").ToText());
    CopyCut(info->user, sizeof info->user, rs.GetField("User").ToText());
    CopyCut(info->password, sizeof info->password, rs.GetField("Password").ToText());
    const uint16_t port = uint16_t(rs.GetField("RtspPort").AsInt32() & 0xFFFF);
    std::memcpy(&info->rtspPort, &port, sizeof port);
    *io = 1;
    return 1;
}

// The row serves only to show that the device exists. The number asked for comes in as
// info->channel and goes back unchanged, last digit included, as relayChannel.
int ChannelQuery(const RelayQueryContext& ctx, TransmitSourceInfo* info, int* io)
{
    tarvo::store::Recordset rs;
    if (!SelectDevice(ctx, RowId(info->channel), rs)) {
        *io = 0;
        return 1;
    }
    info->relayChannel = info->channel;
    *io = 1;
    return 1;
}

int ChannelList(const RelayQueryContext& ctx, uint8_t* out, void* io)
{
    // PutAnsi writes no terminator, so the texts below end properly only in a zeroed area.
    std::memset(out, 0, kRelayListAreaSize);
    if (!ctx.credentials || !ctx.credentials->Matches(AuthText(io))) {
        out[0] = 0xFF;
        PutInt32(static_cast<uint8_t*>(io), 1);
        return 0;
    }
    out[0] = 1;
    int32_t count = 0;
    for (const RelayDeviceView& d : ctx.devices->Views()) {
        // The last record that fits ends exactly at the area's end: 8 + 200 * 392 = 78,408 bytes.
        if (count == kRelayMaxRecords)
            break;
        // Video servers are left out; clients get their channels and the cameras.
        if (d.type == kTypeDvs)
            continue;
        uint8_t* r = out + 8 + size_t(count) * kRelayListRecordSize;
        r[0] = uint8_t(d.online);
        PutAnsi(r + 1, 127, d.name);
        PutAnsi(r + 129, 127, d.host);
        r[384] = uint8_t(d.channelNum);
        PutInt32(r + 388, d.id);
        ++count;
    }
    PutInt32(out + 4, count);
    PutInt32(static_cast<uint8_t*>(io), int32_t(size_t(count) * kRelayListRecordSize + 9));
    return 1;
}

// The answer is given twice, as a status byte in `out` and as a number in `io`. UpdateBody does
// not clear its area and relies on finding it zeroed, as it is left here apart from the status
// byte.
int UpdateAuthorisation(const RelayQueryContext& ctx, uint8_t* out, void* io)
{
    std::memset(out, 0, kRelayUpdateReplySize);
    const bool accepted = ctx.credentials && ctx.credentials->Matches(AuthText(io));
    out[0] = accepted ? 1 : 0xFF;
    PutInt32(static_cast<uint8_t*>(io), accepted ? 1 : 0);
    return accepted ? 1 : 0;
}

int UpdateBody(const RelayQueryContext& ctx, uint8_t* out, const uint8_t* body)
{
    // The body is 1,024 bytes: a count and at most 255 IDs fit.
    int32_t n = 0;
    std::memcpy(&n, body, 4);
    // The count comes from the request and must not size the copy unchecked: -5 becomes 0 and 300
    // becomes 200. The next bound, 255, takes effect only if kRelayMaxRecords grows beyond it.
    n = std::clamp<int32_t>(n, 0, kRelayMaxRecords);
    n = std::min<int32_t>(n, (1024 - 4) / 4);
    std::vector<int32_t> ids(static_cast<size_t>(n));
    if (n > 0)
        std::memcpy(ids.data(), body + 4, size_t(n) * 4);

    const std::vector<RelayDeviceView> views = ctx.devices->Views();
    auto find = [&](int32_t id) -> const RelayDeviceView* {
        // The binary search needs the views in ascending ID order.
        auto it = std::lower_bound(views.begin(), views.end(), id,
                                   [](const RelayDeviceView& v, int32_t wanted) { return v.id < wanted; });
        return it != views.end() && it->id == id ? &*it : nullptr;
    };
    std::set<int32_t> listed;
    int32_t count = 0;
    // Hands out the next free record and counts it in one step. The first loop needs no limit of
    // its own, since at most 200 IDs were taken over.
    auto record = [&]() { return out + 8 + size_t(count++) * kRelayUpdateRecordSize; };
    // The first number of a record tells the client what to do with it: 0 still present, 1 new, 2
    // gone. If the client sends 10 and 20 while the map holds 20 and 30, the records are 10 with
    // 2, 20 with 0 and 30 with 1.
    for (int32_t id : ids) {
        uint8_t* r = record();
        const RelayDeviceView* d = find(id);
        PutInt32(r + 392, id);
        if (!d) {
            PutInt32(r, 2);
            continue;
        }
        PutInt32(r, 0);
        r[4] = uint8_t(d->parentOnline);
        PutAnsi(r + 5, 127, d->name);
        PutAnsi(r + 133, 127, d->host);
        listed.insert(id);
    }
    for (const RelayDeviceView& d : views) {
        if (count == kRelayMaxRecords)
            break;
        if (d.type == kTypeDvs || listed.count(d.id))
            continue;
        uint8_t* r = record();
        PutInt32(r, 1);
        r[4] = uint8_t(d.online);
        PutAnsi(r + 5, 127, d.name);
        PutAnsi(r + 133, 127, d.host);
        r[388] = uint8_t(d.channelNum);
        PutInt32(r + 392, d.id);
    }
    out[0] = 1;
    PutInt32(out + 4, count);
    return 1;
}

// The request and the answer share `io`: a signed state in byte 0 and the device ID in bytes 4 to
// 7 come in, and the result replaces the first four bytes. An unknown device gives result 0 but
// returns 1; a failed switch gives 0 for both. The ID is used as it is, without RowId.
int AlarmOut(const RelayQueryContext& ctx, uint8_t* io)
{
    const int state = int8_t(io[0]);
    int32_t id = 0;
    std::memcpy(&id, io + 4, 4);
    tarvo::store::Recordset rs;
    if (!SelectDevice(ctx, id, rs)) {
        PutInt32(io, 0);
        return 1;
    }
    AlarmOutputTarget target;
    target.channel = ChannelNumber(rs);
    target.host = rs.GetField("Host").ToText();
    target.user = rs.GetField("User").ToText();
    target.password = rs.GetField("Password").ToText();
    // The request below can block for seconds; the target holds its own copies, so the recordset
    // need not stay open meanwhile.
    rs.Close();
    std::string error;
    if (SendAlarmOutput(target, state, &error)) {
        PutInt32(io, 1);
        return 1;
    }
    if (ctx.logFailure)
        ctx.logFailure("Alarm output " + std::to_string(state) + " of device " + std::to_string(id) + " failed: " +
                       error);
    PutInt32(io, 0);
    return 0;
}

}  // namespace

void SetQueryContext(const RelayQueryContext* context) { g_context = context; }

int QueryCallback(int id, void* out, int type, void* io)
{
    // Loaded once, so that the whole query is answered from one context even if the pointer
    // changes meanwhile.
    const RelayQueryContext* ctx = g_context.load();
    // Only types 2 and 3 read the device map, so the others work without it. `out` must be set
    // even for type 5, which does not use it.
    if (!ctx || !out || !io || ((type == 2 || type == 3) && !ctx->devices))
        return 0;
    switch (type) {
    case 0: return SourceLookup(*ctx, id, static_cast<TransmitSourceInfo*>(out), static_cast<int*>(io));
    case 1: return ChannelQuery(*ctx, static_cast<TransmitSourceInfo*>(out), static_cast<int*>(io));
    case 2: return ChannelList(*ctx, static_cast<uint8_t*>(out), io);
    case 3: return UpdateBody(*ctx, static_cast<uint8_t*>(out), static_cast<const uint8_t*>(io));
    case 4: return UpdateAuthorisation(*ctx, static_cast<uint8_t*>(out), io);
    case 5: return AlarmOut(*ctx, static_cast<uint8_t*>(io));
    default: return 0;
    }
}

}  // namespace relayhub
