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

}  // namespace tarvo::voice::detail
