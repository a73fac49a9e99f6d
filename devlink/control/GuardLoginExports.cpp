// The entrance-guard login and the buffer and limit exports. None of them
// throws.

#include <algorithm>
#include <cstring>
#include <new>

#include "control/GuardExchange.h"
#include "devlink/entrance_guard.h"
#include "media/Base64.h"

using namespace devlink;

namespace {

constexpr GuardAction kLogin{"login", 3000, 3000, 3000, 1024};
// The limit applies to the encoded text. Plain padded Base64 makes 4 characters of 3 bytes, so a
// password of 189 bytes gives 252 and passes, while 190 give 256.
constexpr size_t kMaxPasswordBase64 = 255;
constexpr size_t kCookieChars = 8;

}  // namespace

// Matches the ::operator new of AllocatedListing, so malloc'd memory must not come here. Null does
// nothing.
extern "C" void DURED_RORizozaFreeBuffer(void* buffer)
{
    ::operator delete(buffer);
}

extern "C" int DURED_RORizozaSetReplyLimit(int bytes)
{
    return GuardExchange::SetReplyLimit(bytes);
}

extern "C" int DURED_RORizozaLogin(const char* host, int port, const char* user,
                                   const char* password, char* cookie)
{
    return GuardCall([&] {
        if (user == nullptr || password == nullptr || cookie == nullptr)
            return -3;
        const std::string passwd = Base64Encode(password, std::strlen(password));
        if (passwd.size() > kMaxPasswordBase64)
            return -3;
        GuardRequest request(kLogin.word);
        request.Text("username", user).Base64Text("passwd", passwd);
        GuardExchange x;
        if (const int result = x.Begin(kLogin, host, port, "00000000", request))
            return result;
        if (const int result = x.Status())
            return result;
        const std::string_view value = x.Reply().Value("usercookie=");
        const size_t n = std::min(value.size(), kCookieChars);
        // Exactly 8 bytes are written, without a terminating zero after them: a value of 5
        // characters is followed by 3 zeros, one of 8 by none.
        std::memset(cookie, 0, kCookieChars);
        value.copy(cookie, n);
        return 0;
    });
}
