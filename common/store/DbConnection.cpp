/*
 * Looks up or prepares a statement by its SQL text, rewinds it and binds the parameters in order.
 * The cache owns the statement; the caller gets a borrowed pointer.
 */
#include "store/DbConnection.h"

namespace tarvo::store {

namespace {
// Statements kept prepared per connection; the programs run a few dozen
// distinct statements, so the cache is simply emptied when it is full.
constexpr size_t kCacheLimit = 64;
}  // namespace

tarvo::db::Statement* DbConnection::Prepare(const std::string& sql, const DbParams& params, std::string& error)
{
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        tarvo::db::Statement st = m_db.Prepare(sql);
        if (!st.IsValid()) {
            error = m_db.LastError();
            return nullptr;
        }
        // Clearing comes before the insert so that the new statement survives. It destroys the
        // others, so a pointer from an earlier call must not be used after a later Prepare.
        if (m_cache.size() >= kCacheLimit) m_cache.clear();
        it = m_cache.emplace(sql, std::move(st)).first;
    }
    tarvo::db::Statement& st = it->second;
    // A cached statement may still stand in the middle of its last result; it has to be rewound
    // before it can be bound again.
    st.Reset();
    if (st.ParameterCount() != static_cast<int>(params.size())) {
        error = "statement takes " + std::to_string(st.ParameterCount()) + " parameters, " +
                std::to_string(params.size()) + " given";
        return nullptr;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        // Statement parameters count from 1, the vector from 0.
        int index = static_cast<int>(i) + 1;
        bool ok = std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int32_t>) return st.BindInt(index, v);
                else if constexpr (std::is_same_v<T, std::string>) return st.BindText(index, v);
                else return st.BindText(index, v.Text());
            },
            params[i]);
        if (!ok) {
            error = m_db.LastError();
            return nullptr;
        }
    }
    return &st;
}

}  // namespace tarvo::store
