#pragma once
// The sequence parameter set of an H.264 or H.265 stream: where an access
// unit carries one, and the picture size it gives. A camera that changes its
// picture size (or profile) sends a new one in front of its next key frame;
// the recorder ends the file there and the readers give each frame the size
// of the set before it.
//
// Sizes are the coded size, as the set states it without its cropping
// (H.264: macroblocks times 16, H.265: luma samples), the size the stream
// header of a record file holds. Safe from any thread.

#include <cstdint>
#include <optional>
#include <span>

namespace devlink {

struct PictureSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The first sequence parameter set among the NAL units of an Annex B access
// unit of the video type (H.264 96 or H.265 98), before its first slice:
// the NAL unit without its start code, emulation bytes and all. Empty when
// there is none, and for every other video type.
std::span<const std::uint8_t> SequenceParameterSet(std::uint8_t videoType, std::span<const std::uint8_t> accessUnit);

// The picture size a sequence parameter set of the video type gives (the
// NAL unit as SequenceParameterSet finds it); none when it cannot be read.
std::optional<PictureSize> SequenceSize(std::uint8_t videoType, std::span<const std::uint8_t> sps);

// Both in one: the size of the access unit's sequence parameter set.
std::optional<PictureSize> SequenceSizeOf(std::uint8_t videoType, std::span<const std::uint8_t> accessUnit);

}  // namespace devlink
