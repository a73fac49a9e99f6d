#pragma once
// The stored form of operator passwords (column PASSWORD of table USER in
// the Client's and the relay server's databases):
//
//   pbkdf2-sha256$<iterations>$<salt>$<hash>
//
// PBKDF2 with HMAC-SHA256 (OpenSSL's EVP_KDF), the iteration count in
// decimal, salt and derived key in standard Base64 with '=' padding. New
// forms use kIterations, a random salt of kSaltBytes and a key of kHashBytes.
//
// A PASSWORD value in any other form is an older row that holds the password
// as typed: Verify still accepts it and asks for the row to be stored again
// in hashed form, as it does for a hash of lower cost. Comparisons take the
// same time wherever the texts differ (CRYPTO_memcmp).
//
// Stateless; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::store {

class PasswordHash {
public:
    static constexpr int kIterations = 600000;
    static constexpr std::size_t kSaltBytes = 16;
    static constexpr std::size_t kHashBytes = 32;

    struct Check {
        bool matches = false;
        // Only with a match: the row holds the password as typed or a hash
        // weaker than a new one; store Make(password) in its place.
        bool needsRehash = false;
    };

    // The stored form of `password` with a fresh random salt; empty when no
    // random salt or no key could be made.
    static std::string Make(std::string_view password);
    // The stored form with this salt and cost (known vectors, tests); empty
    // for an empty salt, a count below 1 or a failure of the library.
    static std::string Make(std::string_view password, std::span<const std::uint8_t> salt, int iterations);

    // Checks a typed password against a PASSWORD value.
    static Check Verify(std::string_view password, std::string_view stored);

    // True when the value has the hashed form's prefix (whether or not the
    // rest is well formed).
    static bool IsHashed(std::string_view stored);
};

}  // namespace tarvo::store
