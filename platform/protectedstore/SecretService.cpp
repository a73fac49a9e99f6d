/*
 * Carries a protected store entry to and from the session's Secret Service with libsecret's
 * blocking calls. Lookup, Store and Clear share one schema and one attribute table built from the
 * home, the section and the key, and these three together identify an item. Each turns the GError
 * that libsecret may set into a SecretReply, whose reached flag tells the caller whether to fall
 * back on its file. No state is kept here between calls except the constant schema.
 */
#include "protectedstore/SecretService.h"

#include "protectedstore/ProtectedStore.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarvo::protectedstore {

namespace {

constexpr const char* kContentType = "text/plain";

const SecretSchema* Schema()
{
    // Static, because the pointer handed out must stay valid for every later call; C++ runs the
    // initialiser once, even with several threads. The zeroed rest of the attributes array ends
    // the list after "key".
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.tarvo.ProtectedStore";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"home", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"section", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct TableFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, TableFree>;

struct ValueFree {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

// The attributes of an item; the strings stay with their owners, which
// outlive the table.
Attributes AttributesOf(const std::string& home, const ProtectedKey& entry)
{
    Attributes a(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(a.get(), const_cast<char*>("home"), const_cast<char*>(home.c_str()));
    g_hash_table_insert(a.get(), const_cast<char*>("section"), const_cast<char*>(entry.section));
    g_hash_table_insert(a.get(), const_cast<char*>("key"), const_cast<char*>(entry.key));
    return a;
}

// The reply of a call from the error it set, if any (freed here).
SecretReply Answer(GError* error)
{
    SecretReply reply;
    // Only an error counts as unanswered. A Lookup that finds no item sets none, so it is reached
    // with an empty value.
    reply.reached = error == nullptr;
    if (error) {
        reply.error = error->message ? error->message : "no reason given";
        g_error_free(error);
    }
    return reply;
}

}  // namespace

bool SecretService::Wanted()
{
    // A variable that is set but empty counts as no bus. The choice must be exactly "file"; any
    // other text leaves the service in use.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* choice = std::getenv("TARVO_SECRET_STORE");
    return bus && *bus && !(choice && std::strcmp(choice, "file") == 0);
}

SecretReply SecretService::Lookup(const ProtectedKey& entry) const
{
    GError* error = nullptr;
    const std::unique_ptr<SecretValue, ValueFree> value(
        secret_password_lookupv_binary_sync(Schema(), AttributesOf(m_home, entry).get(), nullptr, &error));
    SecretReply reply = Answer(error);
    if (value) {
        // The length comes from the service's value, so an empty secret gives an engaged "" and
        // not the nothing of a missing item.
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        reply.value = std::string(bytes, length);
    }
    return reply;
}

SecretReply SecretService::Store(const ProtectedKey& entry, std::string_view value) const
{
    // The size is passed along because a string_view need not end in a null byte.
    const std::unique_ptr<SecretValue, ValueFree> secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), kContentType));
    const std::string label = std::string("Tarvo ") + entry.section + " " + entry.key + " (" + m_home + ")";
    GError* error = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(Schema(), AttributesOf(m_home, entry).get(),
                                                               SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                               secret.get(), nullptr, &error);
    SecretReply reply = Answer(error);
    // A refusal without an error is turned into not reached, so that ProtectedStore::Set goes on
    // to write the file and the value is not lost.
    if (reply.reached && !stored) {
        reply.reached = false;
        reply.error = "the item was not stored";
    }
    return reply;
}

SecretReply SecretService::Clear(const ProtectedKey& entry) const
{
    GError* error = nullptr;
    // False without an error: there was no such item.
    secret_password_clearv_sync(Schema(), AttributesOf(m_home, entry).get(), nullptr, &error);
    return Answer(error);
}

}  // namespace tarvo::protectedstore
