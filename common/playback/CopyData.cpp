/*
 * Turns a copy-data message into a typed command and lists which frames other programs may send;
 * the decoder goes by id, bytes and size alone and knows nothing of the sender.
 */
#include "playback/CopyData.h"

#include <algorithm>
#include <cstring>

namespace playback {

std::vector<ipc::Accepted> AcceptedFromOtherPrograms()
{
    return {{ipc::FrameKind::CopyData, kCopyDataPreset, {}},
            {ipc::FrameKind::CopyData, kCopyDataClientId, {}},
            {ipc::FrameKind::Post, kPlayMappedFileMessage, {}},
            {ipc::FrameKind::Activate, 0, {ipc::kClientProgram, ipc::kRelayhubProgram}}};
}

CopyDataCommand DecodeCopyData(std::uint64_t id, const void* data, std::size_t size)
{
    CopyDataCommand command;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // With the size cleared, neither branch below touches a null pointer, whatever size came with
    // it.
    if (!bytes)
        size = 0;
    if (id == kCopyDataPreset) {
        command.kind = CopyDataCommand::kPreset;
        if (size > 0)
            std::memcpy(command.preset.data(), bytes, std::min(size, kPresetBlockSize));
    } else if (id == kCopyDataClientId) {
        command.kind = CopyDataCommand::kClientId;
        std::uint32_t value = 0xFFFFFFFFu;
        // Each byte sent clears its own eight bits before setting them: 07 00 gives 0xFFFFFF07,
        // then 0xFFFF0007.
        for (std::size_t i = 0; i < std::min<std::size_t>(size, 4); ++i)
            value = (value & ~(0xFFu << (8 * i))) | (std::uint32_t{bytes[i]} << (8 * i));
        command.clientId = value;
    }
    return command;
}

}  // namespace playback
