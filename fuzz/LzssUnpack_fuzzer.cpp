// Unpacks arbitrary bytes as one archive entry; the first byte chooses how
// far the packed byte count reaches past the data.
#include "store/LzssPacker.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static tarvo::store::LzssPacker packer;
    if (size == 0) return 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    std::ostringstream out;
    packer.UnpackArchiveEntry(out, in, size - 1 + (data[0] & 0x0F));
    return 0;
}
