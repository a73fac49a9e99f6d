/*
 * The count of lost rows is the whole state: zero means no run of failures.
 */
#include "client/shell/StoreFailure.h"

#include "log/Log.h"

namespace client {

void InsertFailureReport::Failed(const std::string& reason)
{
    // Counts every failure but passes only the first: three in a row leave 3.
    if (m_lost++ > 0)
        return;
    Log("%s rows are not stored: %s", m_table, reason.c_str());
    if (m_notice)
        m_notice->ShowStoreFailure(m_table);
}

void InsertFailureReport::Succeeded()
{
    if (m_lost == 0)
        return;
    Log("%s rows are stored again; %llu were lost", m_table, static_cast<unsigned long long>(m_lost));
    m_lost = 0;
}

}  // namespace client
