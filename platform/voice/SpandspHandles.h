#pragma once
// Owning handles for the spandsp codec states used inside this layer; the
// states stay opaque to the layer's users.

#include <memory>

struct g726_state_s;
struct ima_adpcm_state_s;
struct g722_decode_state_s;
struct g722_encode_state_s;

namespace tarvo::voice::detail {

struct SpandspFree {
    void operator()(g726_state_s* s) const;
    void operator()(ima_adpcm_state_s* s) const;
    void operator()(g722_decode_state_s* s) const;
    void operator()(g722_encode_state_s* s) const;
};

using G726Ptr = std::unique_ptr<g726_state_s, SpandspFree>;
using ImaPtr = std::unique_ptr<ima_adpcm_state_s, SpandspFree>;
using G722DecPtr = std::unique_ptr<g722_decode_state_s, SpandspFree>;
using G722EncPtr = std::unique_ptr<g722_encode_state_s, SpandspFree>;

// The codec states of one direction of the voice engine: G722Ptr is
// G722DecPtr for the decoder, G722EncPtr for the encoder.
template <class G722Ptr>
struct VoiceStates {
    int type = -1;  // the type of the last successful Reset, or -1
    G726Ptr g726;
    ImaPtr ima;
    G722Ptr g722;

    // Drops the old states and makes those the type needs. kVoiceOk,
    // kVoiceErrType for a type the engine lacks, kVoiceErrNotReady when a
    // state cannot be made; type stays -1 on failure.
    int Reset(int newType);
};

}  // namespace tarvo::voice::detail
