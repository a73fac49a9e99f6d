/*
 * Makes and checks stored passwords with OpenSSL's PBKDF2. Make derives a key and joins scheme,
 * cost, salt and key with '$'; Verify takes such a text apart with Parse, derives again with the
 * stored salt and cost and compares the bytes. Values without the scheme prefix take a separate
 * path in Verify, a plain comparison. A failure shows as an empty string from Make and as no match
 * from Verify.
 */
#include "store/PasswordHash.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <charconv>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo::store {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
// Bounds of what Verify accepts from a stored value: a cost far above the
// current one would stall the login, lengths outside these are not ours.
constexpr int kMaxIterations = 10 * PasswordHash::kIterations;
constexpr std::size_t kMaxSaltBytes = 64;
// Parse applies the limits to the decoded bytes; a very short hash would be matched by many
// passwords.
constexpr std::size_t kMinHashBytes = 16;
constexpr std::size_t kMaxHashBytes = 64;

struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

bool Derive(std::string_view password, std::span<const std::uint8_t> salt, int iterations, std::uint8_t* out,
            std::size_t length)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
    if (!kdf) return false;
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
    // The context holds its own reference to the algorithm, so this one can go at once, also when
    // no context was made.
    EVP_KDF_free(kdf);
    if (!ctx) return false;
    // An empty view may have a null data pointer; this gives the library a real address with
    // length 0.
    static char empty[] = "";
    std::uint64_t iter = static_cast<std::uint64_t>(iterations);
    int pkcs5 = 1;  // no lower bounds on salt and cost: older rows are verified too
    char digest[] = "SHA256";
    // The entries hold pointers to iter, digest and pkcs5, which must live until EVP_KDF_derive
    // returns.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_PASSWORD, password.empty() ? empty : const_cast<char*>(password.data()), password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iter),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(ctx.get(), out, length, params) == 1;
}

std::string Base64(std::span<const std::uint8_t> bytes)
{
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock appends:
    // 16 bytes need 24 + 1. The resize below drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

// Only the canonical padded form is accepted: what Base64() writes.
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * kMaxHashBytes) return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: 24 characters ending in == give 18, of which
    // 16 are data.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1
                                                                         : 0;
    bytes.resize(static_cast<std::size_t>(n) - padding);
    // Encoding again catches what the decoder lets through, such as surrounding blanks or stray
    // bits in the last character.
    if (Base64(bytes) != text) return std::nullopt;
    return bytes;
}

struct StoredHash {
    int iterations = 0;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> hash;
};

std::optional<StoredHash> Parse(std::string_view stored)
{
    std::string_view parts[4];
    // Three separators are cut; a fourth '$' stays in the last part, where the Base64 check
    // refuses it.
    for (int i = 0; i < 3; ++i) {
        const std::size_t dollar = stored.find('$');
        if (dollar == std::string_view::npos) return std::nullopt;
        parts[i] = stored.substr(0, dollar);
        stored.remove_prefix(dollar + 1);
    }
    parts[3] = stored;
    // At most nine characters keep the cost within an int. The number must also fill its part, so
    // 600000x is refused below.
    if (parts[0] != kScheme || parts[1].empty() || parts[1].size() > 9) return std::nullopt;
    StoredHash h;
    const auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), h.iterations);
    if (ec != std::errc() || end != parts[1].data() + parts[1].size()) return std::nullopt;
    if (h.iterations < 1 || h.iterations > kMaxIterations) return std::nullopt;
    auto salt = FromBase64(parts[2]);
    auto hash = FromBase64(parts[3]);
    if (!salt || salt->size() > kMaxSaltBytes || !hash || hash->size() < kMinHashBytes ||
        hash->size() > kMaxHashBytes)
        return std::nullopt;
    h.salt = std::move(*salt);
    h.hash = std::move(*hash);
    return h;
}

bool SameBytes(const void* a, const void* b, std::size_t size)
{
    // With size 0 the pointers may be null, so they are not passed on.
    return size == 0 || CRYPTO_memcmp(a, b, size) == 0;
}

}  // namespace

bool PasswordHash::IsHashed(std::string_view stored)
{
    return stored.size() > kScheme.size() && stored.starts_with(kScheme) && stored[kScheme.size()] == '$';
}

std::string PasswordHash::Make(std::string_view password)
{
    std::uint8_t salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) return {};
    return Make(password, salt, kIterations);
}

std::string PasswordHash::Make(std::string_view password, std::span<const std::uint8_t> salt, int iterations)
{
    if (salt.empty() || iterations < 1) return {};
    std::uint8_t key[kHashBytes];
    if (!Derive(password, salt, iterations, key, sizeof key)) return {};
    std::string stored(kScheme);
    stored += '$';
    stored += std::to_string(iterations);
    stored += '$';
    stored += Base64(salt);
    stored += '$';
    stored += Base64(key);
    OPENSSL_cleanse(key, sizeof key);
    return stored;
}

PasswordHash::Check PasswordHash::Verify(std::string_view password, std::string_view stored)
{
    Check check;
    if (!IsHashed(stored)) {
        // A row that holds the password as typed.
        check.matches = password.size() == stored.size() && SameBytes(password.data(), stored.data(), stored.size());
        check.needsRehash = check.matches;
        return check;
    }
    // A value with the prefix is not compared as clear text, so typing the stored hash itself does
    // not match.
    auto parsed = Parse(stored);
    if (!parsed) return check;  // a damaged hash matches nothing
    // Derived in the stored hash's length, so that hashes of other lengths than kHashBytes can be
    // checked too.
    std::vector<std::uint8_t> key(parsed->hash.size());
    if (!Derive(password, parsed->salt, parsed->iterations, key.data(), key.size())) return check;
    check.matches = SameBytes(key.data(), parsed->hash.data(), key.size());
    OPENSSL_cleanse(key.data(), key.size());
    // A match at 100000 iterations asks for a new hash; one at 1000000 with a 16-byte salt and a
    // 32-byte hash does not.
    check.needsRehash = check.matches && (parsed->iterations < kIterations || parsed->salt.size() < kSaltBytes ||
                                          parsed->hash.size() != kHashBytes);
    return check;
}

}  // namespace tarvo::store
