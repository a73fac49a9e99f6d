#include "voice/SpandspHandles.h"

#include "voice/Spandsp.h"

namespace tarvo::voice::detail {

void SpandspFree::operator()(g726_state_s* s) const { g726_free(s); }
void SpandspFree::operator()(ima_adpcm_state_s* s) const { ima_adpcm_free(s); }
void SpandspFree::operator()(g722_decode_state_s* s) const { g722_decode_free(s); }
void SpandspFree::operator()(g722_encode_state_s* s) const { g722_encode_free(s); }

}  // namespace tarvo::voice::detail
