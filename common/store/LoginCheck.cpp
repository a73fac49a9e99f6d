/*
 * Checks typed credentials against table USER and slows down repeated wrong tries. Check goes
 * through the back-off, the row lookup and the hash verification, and ends in Failed or in a reset
 * of the counter. m_failures and m_notBefore carry the run of failures from call to call; they
 * live in the object, so one LoginCheck must serve successive tries for the back-off to work.
 * OperateRights is static and touches neither of them.
 */
#include "store/LoginCheck.h"

#include <algorithm>
#include <ctime>

#include "log/Log.h"
#include "store/AccessDb.h"
#include "store/CommonHelpers.h"
#include "store/PasswordHash.h"
#include "store/StoreSql.h"

namespace tarvo::store {

namespace store = tarvo::store;

namespace {

// Typed texts in UTF-8 (empty when they cannot be converted).
std::string Utf8(const std::u16string& text)
{
    // The low byte goes first whatever the machine's byte order, to suit the UTF-16LE named below:
    // U+0041 becomes 41 00.
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return ConvertCodePage(bytes, "UTF-16LE", "UTF-8").value_or(std::string());
}

}  // namespace

LoginCheck::LoginCheck(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

std::chrono::milliseconds LoginCheck::WaitLeft() const
{
    const auto now = m_clock();
    if (now >= m_notBefore)
        return std::chrono::milliseconds(0);
    // Rounded up, so that a remainder below one millisecond still counts as waiting; rounded down
    // it would be 0 and let Check run early.
    return std::chrono::ceil<std::chrono::milliseconds>(m_notBefore - now);
}

LoginCheck::Result LoginCheck::Check(const std::u16string& name, const std::u16string& password,
                                     const std::u16string& place)
{
    if (WaitLeft().count() > 0)
        return {Status::Waiting};

    store::Recordset rs;
    // A read error returns without Failed, so a database fault starts no back-off.
    if (!store::OpenRecordset(store::SystemDatabase(), rs,
                              "SELECT [ID], [PASSWORD], [RIGHT] FROM [USER] WHERE [USERNAME] = ? ORDER BY [ID] ASC",
                              {Utf8(name)})) {
        Log("Login check: the user table cannot be read");
        return {Status::DatabaseError};
    }
    rs.MoveFirst();
    if (rs.IsEOF()) {
        // Verify against nothing all the same: the answer takes the time of
        // a wrong password.
        static const std::string unknown = store::PasswordHash::Make("unknown user");
        store::PasswordHash::Verify(Utf8(password), unknown);
        Failed(name, place);
        return {Status::Refused};
    }
    const std::string typed = Utf8(password);
    const auto check = store::PasswordHash::Verify(typed, rs.GetField("PASSWORD").ToText());
    if (!check.matches) {
        Failed(name, place);
        return {Status::Refused};
    }
    if (check.needsRehash) {
        const std::string stored = store::PasswordHash::Make(typed);
        // An empty result of Make skips the UPDATE, so the old value stays. The login is accepted
        // even when nothing could be stored.
        if (stored.empty() || !store::ExecuteSql(store::SystemDatabase(), "UPDATE [USER] SET [PASSWORD] = ? WHERE [ID] = ?",
                                                 {stored, rs.GetField("ID").AsInt32()}))
            Log("Login check: the password of a user could not be stored in hashed form");
    }
    m_failures = 0;
    m_notBefore = {};
    return {Status::Accepted, rs.GetField("RIGHT").AsInt32()};
}

bool LoginCheck::Refuse(const std::u16string& name, const std::u16string& place)
{
    // A try during the back-off is neither counted nor logged and does not lengthen the wait.
    if (WaitLeft().count() > 0)
        return false;
    Failed(name, place);
    return true;
}

void LoginCheck::Failed(const std::u16string& name, const std::u16string& place)
{
    ++m_failures;
    if (m_failures >= kFreeFailures) {
        // The 5th failure gives 5 s, the 6th 10 s, the 10th 160 s; the 11th would give 320 s and
        // is cut to 300. The limit of 16 keeps the shift in range however long the run grows.
        const int doublings = std::min(m_failures - kFreeFailures, 16);
        const auto wait = std::min<std::chrono::seconds>(kFirstBackOff * (1LL << doublings), kMaxBackOff);
        m_notBefore = m_clock() + wait;
    }
    Log("Login failed (%s, %d in a row)", Utf8(place).c_str(), m_failures);
    // Taken once, so that day and time of day in the LOG row belong to the same instant.
    const std::time_t now = std::time(nullptr);
    std::u16string detail = name;
    detail += u' ';
    detail += place;
    if (!store::ExecuteSql(store::SystemDatabase(), store::sql::kInsertLog,
                           {store::DbDate::FromTime(now, store::DbDate::Kind::Day),
                            store::DbDate::FromTime(now, store::DbDate::Kind::TimeOfDay), Utf8(name),
                            Utf8(m_texts.operation), Utf8(detail)}))
        Log("Login check: the failure could not be written to the log table");
}

LoginCheck::Rights LoginCheck::OperateRights(const std::string& name)
{
    store::Recordset rs;
    if (!store::OpenRecordset(store::SystemDatabase(), rs,
                              "SELECT [OPERATE] FROM [USER] WHERE [USERNAME] = ? ORDER BY [ID] ASC", {name}))
        return {Rights::Lookup::DatabaseError};
    rs.MoveFirst();
    if (rs.IsEOF())
        return {Rights::Lookup::NoSuchUser};
    return {Rights::Lookup::Found, static_cast<std::uint32_t>(rs.GetField("OPERATE").AsInt32())};
}

}  // namespace tarvo::store
