#pragma once
// The host of the vault benchmarks that serve one device: device 1000,
// named "cam". Leaving sessions are removed from `server`, which must be set
// before the first client leaves. Called on the server's threads; holds no
// state of its own.

#include <cstdint>

#include "vault/vaultlib/CVaultlib_i.h"

class VaultBenchHost : public IRecClientLoginCallback {
public:
    void OnClientEvent(void*, const RecClientEvent*) override {}
    void OnClientLeave(void* session, int32_t) override { server->RemoveClient(session); }
    void GetDeviceList(void*, RecDeviceInfo*, int32_t*) override {}
    int GetDeviceName(void*, int32_t id, char16_t* name) override
    {
        name[0] = u'c';
        name[1] = u'a';
        name[2] = u'm';
        return id == 1000;
    }
    CVaultlib* server = nullptr;
};
