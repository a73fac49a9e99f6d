/*
 * Forwards the host's calls to the engine object it owns, turning null strings into empty ones
 * where the engine takes std::string. Destroying it stops the service and waits for the sessions'
 * threads.
 */
#include "vault/CVaultlib.h"

#include "log/Log.h"
#include "vault/vaultlib/CVaultlib_i.h"

CVaultlib::CVaultlib() : m_impl(new CVaultlib_i) {}

CVaultlib::~CVaultlib() { delete m_impl; }

void CVaultlib::SetClientLoginCB(IRecClientLoginCallback* callback)
{
    // Static in the engine: the callback is shared by every CVaultlib object in the process.
    if (m_impl)
        CVaultlib_i::SetCallback(callback);
}

int CVaultlib::StartService(uint16_t port, const char* address, uint16_t /*unused*/)
{
    return m_impl ? m_impl->StartService(port, address) : 0;
}

int CVaultlib::StopService() { return m_impl ? m_impl->StopService() : 0; }

int CVaultlib::GetClientAddr(void* session, char* address, uint16_t& port)
{
    return m_impl ? m_impl->GetClientAddr(session, address, port) : 0;
}

void CVaultlib::RemoveClient(void* session)
{
    if (m_impl)
        m_impl->RemoveClient(session);
}

void CVaultlib::SetBackupCredentials(const char* user, const char* password)
{
    // A std::string must not be built from a null pointer.
    if (m_impl)
        m_impl->SetBackupCredentials(user ? user : "", password ? password : "");
}

void CVaultlib::SetAddressLimit(int most)
{
    if (m_impl)
        m_impl->SetAddressLimit(most);
}

bool CVaultlib::SetLogFolder(const char* folder)
{
    // The engine holds its own copy of the log library, which the host's start does not reach.
    return folder && StartUpLog(folder);
}
