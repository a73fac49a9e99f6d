/*
 * Turns a name and password into a keyed digest, so that the stored operator and a client's text
 * are compared as digests. Both callers compute theirs before taking the lock, which guards just
 * m_operator and m_set; the key is written only in the constructor and needs none.
 */
#include "relayhub/core/RelayCredentials.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string>

namespace relayhub {

RelayCredentials::RelayCredentials()
{
    if (RAND_bytes(m_key.data(), int(m_key.size())) != 1)
        throw std::runtime_error("no random key for the relay credentials");
}

RelayCredentials::Mac RelayCredentials::Digest(std::string_view user, std::string_view password) const
{
    // The name and the password, each after its length, so that no two
    // pairs give one text.
    std::string text = std::to_string(user.size()) + ":";
    // "ab" with "c" gives "2:ab1:c", while "a" with "bc" gives "1:a2:bc".
    text.append(user);
    text += std::to_string(password.size()) + ":";
    text.append(password);
    Mac mac{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), m_key.data(), int(m_key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac.data(), &length);
    // The joined text holds the password in clear and is wiped before its memory is released.
    OPENSSL_cleanse(text.data(), text.size());
    return mac;
}

void RelayCredentials::SetOperator(std::string_view user, std::string_view password)
{
    const Mac mac = Digest(user, password);
    std::lock_guard lock(m_lock);
    m_operator = mac;
    m_set = true;
}

bool RelayCredentials::Matches(std::string_view authText) const
{
    const size_t colon = authText.find(':');
    const std::string_view user = colon == std::string_view::npos ? std::string_view() : authText.substr(0, colon);
    const std::string_view password = colon == std::string_view::npos ? authText : authText.substr(colon + 1);
    const Mac mac = Digest(user, password);
    std::lock_guard lock(m_lock);
    // m_set comes first, so the zeroed digest from before a login is not compared.
    return m_set && CRYPTO_memcmp(mac.data(), m_operator.data(), mac.size()) == 0;
}

}  // namespace relayhub
