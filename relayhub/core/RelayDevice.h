#pragma once
// The relay server's device objects: video servers (CDVS) with up to four
// channels (CChannel), and IP cameras (CIPCamera). Each carries one
// RelayDeviceRecord, the columns of its [Device] row, and the online flag
// of the running server. Setters mark a change bit only when
// the value differs; callers read and clear the word themselves.
//
// A channel answers its connection fields (host, ports, credentials,
// forwarding, parent ID) from its video server. Device objects are changed
// on the GUI thread; the run-time flags are written by the reachability
// thread and the query callback and read without a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace relayhub {

enum DeviceType : int32_t { kTypeDvs = 1,
                            kTypeChannel = 2,
                            kTypeCamera = 3 };

// Change bits of RelayDeviceRecord::changes.
enum ChangeBit : uint32_t {
    kChangeMisc = 0x1,
    kChangeHost = 0x2,
    kChangeName = 0x4,
    kChangeHttpPort = 0x8,
    kChangeRtspPort = 0x10,
    kChangeDescribe = 0x20,
    kChangeUser = 0x40,
    kChangePassword = 0x80,
    kChangePlayStream = 0x100,
    kChangeRecStream = 0x200,
    kChangeProtocol = 0x400,
    kChangeChannelNum = 0x800,
    kChangeTrigger0 = 0x1000,
    kChangeTrigger1 = 0x2000,
    kChangeTransHost = 0x4000,
    kChangeTransPort = 0x8000,
    kChangeTransType = 0x10000,
    kChangeTransChannel = 0x20000,
    kChangeParentGroup = 0x40000,
    kChangeGroupSeq = 0x80000,
};

struct RelayDeviceRecord {
    int32_t Type = kTypeChannel;
    int32_t ID = 0;
    int32_t ParentID = 0;
    int32_t ChannelNum = 0;
    int32_t ChannelCount = 0;
    int32_t ParentRegionID = 0;
    int32_t HostType = 1;  // 1 IP address, 2 domain name
    std::string Host;
    int32_t Protocol = 1;
    int32_t HttpPort = 80;
    int32_t RtspPort = 554;
    std::string Name;
    std::string Describe;
    std::string User;
    std::string Password;
    int32_t PlayStreamMode = 0;
    int32_t RecStreamMode = 0;
    int32_t BackgroundRecord = 0;
    int32_t RecScheduleID = 0;
    std::array<int32_t, 12> Trigger{};  // 0 motion linkage, 1 alarm-input linkage
    int32_t ParentGroupID = 0;
    int32_t GroupSeq = -1;
    int32_t TransSvrHostType = 1;
    int32_t TransType = 0;
    std::string TransSvrHost;
    int32_t TransSvrPort = 554;
    int32_t TransChannelID = 0;
    uint32_t changes = 0;
};

class CIDevice {
public:
    virtual ~CIDevice() = default;
    CIDevice(const CIDevice&) = delete;
    CIDevice& operator=(const CIDevice&) = delete;

    int32_t GetType() const { return m_record.Type; }
    // The translated type name: "DVS ", "通道 " or "IP Camera".
    std::string GetTypeText() const;
    int32_t GetID() const { return m_record.ID; }
    void SetID(int32_t id);  // 0 ignored
    virtual int32_t GetParentID() const { return m_record.ParentID; }
    const std::string& GetName() const { return m_record.Name; }
    void SetName(const std::string& name);
    virtual int32_t GetHostType() const { return m_record.HostType; }
    void SetHostType(int32_t type);  // 1 or 2 only
    virtual const std::string& GetHost() const { return m_record.Host; }
    void SetHost(const std::string& host);
    virtual int32_t GetRtspPort() const { return m_record.RtspPort; }
    void SetRtspPort(int32_t port);
    virtual int32_t GetHttpPort() const { return m_record.HttpPort; }
    // Derives the HTTP port from an RTSP port: 0 or 554 give 80; the port
    // of the current HTTP port + 2000 changes nothing; otherwise port - 2000,
    // or 443 when that is not above 0.
    void SetHttpPort(int32_t rtspPort);
    virtual const std::string& GetUser() const { return m_record.User; }
    void SetUser(const std::string& user);
    virtual const std::string& GetPassword() const { return m_record.Password; }
    void SetPassword(const std::string& password);
    virtual int32_t GetTransType() const { return m_record.TransType; }
    void SetTransType(int32_t type);
    virtual const std::string& GetTransSvrHost() const { return m_record.TransSvrHost; }
    void SetTransSvrHost(const std::string& host);
    virtual int32_t GetTransSvrPort() const { return m_record.TransSvrPort; }
    void SetTransSvrPort(int32_t port);
    int32_t GetTransSvrHostType() const { return m_record.TransSvrHostType; }
    void SetTransSvrHostType(int32_t type);  // 1 or 2 only
    int32_t GetChannelNum() const { return m_record.ChannelNum; }
    void SetChannelNum(int32_t num);
    int32_t GetChannelCount() const { return m_record.ChannelCount; }
    int32_t GetProtocol() const { return m_record.Protocol; }
    void SetProtocol(int32_t protocol);
    int32_t GetPlayStreamMode() const { return m_record.PlayStreamMode; }
    void SetPlayStreamMode(int32_t mode);
    int32_t GetRecStreamMode() const { return m_record.RecStreamMode; }
    void SetRecStreamMode(int32_t mode);
    const std::string& GetDescribe() const { return m_record.Describe; }
    void SetDescribe(const std::string& text);
    // Linkages by index (0 motion detection, 1 alarm input, up to 11);
    // another index reads 0 and sets nothing (false).
    int32_t GetTrigger(int index) const;
    bool SetTrigger(int index, int32_t id);
    int32_t GetRecScheduleID() const { return m_record.RecScheduleID; }
    void SetRecScheduleID(int32_t id);

    RelayDeviceRecord& GetDeviceRecord() { return m_record; }
    const RelayDeviceRecord& GetDeviceRecord() const { return m_record; }

    // Channels of a video server (none for the others).
    virtual std::shared_ptr<CIDevice> GetChannel(int /*index*/) const { return nullptr; }
    // Stores the channel at the index (-1: the next free place); -1 when
    // it cannot be held, else 0.
    virtual int AddChannel(std::shared_ptr<CIDevice> /*channel*/, int /*index*/) { return -1; }
    virtual CIDevice* GetParent() const { return nullptr; }
    virtual int AttachParent(CIDevice* /*parent*/) { return 0; }

    // The last reachability probe answered (never stored; channels stay 0).
    std::atomic<int> online{0};

protected:
    explicit CIDevice(int32_t type) { m_record.Type = type; }
    RelayDeviceRecord m_record;
};

class CDVS : public CIDevice {
public:
    CDVS() : CIDevice(kTypeDvs) {}
    std::shared_ptr<CIDevice> GetChannel(int index) const override;
    int AddChannel(std::shared_ptr<CIDevice> channel, int index) override;

private:
    std::array<std::shared_ptr<CIDevice>, 4> m_channels{};
};

class CChannel : public CIDevice {
public:
    CChannel() : CIDevice(kTypeChannel) {}
    int32_t GetParentID() const override;
    int32_t GetHostType() const override;
    const std::string& GetHost() const override;
    int32_t GetRtspPort() const override;
    int32_t GetHttpPort() const override;
    const std::string& GetUser() const override;
    const std::string& GetPassword() const override;
    int32_t GetTransType() const override;
    const std::string& GetTransSvrHost() const override;
    int32_t GetTransSvrPort() const override;
    CIDevice* GetParent() const override { return m_parent; }
    int AttachParent(CIDevice* parent) override;

private:
    CIDevice* m_parent = nullptr;
};

class CIPCamera : public CIDevice {
public:
    CIPCamera() : CIDevice(kTypeCamera) {}
};

}  // namespace relayhub
