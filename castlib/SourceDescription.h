#pragma once
// What a source knows about its device stream: the host's answer to the
// source lookup and what the device-side RTSP client learned from the
// device. Written by the source's thread before the source plays, read by
// viewers only while it plays (the play state publishes it).

#include "castlib/VQTransmit.h"

#include <cstdint>
#include <string>

namespace castlib {

struct SourceDescription {
    TransmitSourceInfo info{};
    uint8_t audioCode = 255;  // 255: no audio in the device's description
    uint8_t videoCode = 0;    // 96 H.264, 98 H.265, 26 JPEG, 97 MPEG-4; 0 none matched
    uint8_t frameRate = 0;    // third number of the device's server line
    int32_t bitRate = 0;      // fourth number of the server line (kbit/s) times 1,024
    uint16_t width = 0;       // first number of the server line
    uint16_t height = 0;      // second number of the server line
    std::string sprop;        // "sprop-parameter-sets=" value, at most 127 characters
    std::string version;      // 8-character version text after the server name, or empty
};

}  // namespace castlib
