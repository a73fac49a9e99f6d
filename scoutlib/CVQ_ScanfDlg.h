#pragma once
// The modal "Search" dialog (template 102): Search starts a device search,
// every device that answers gets one row (one per MAC address), a double
// click or Open Web opens the selected devices' web pages, and Add sends
// each selected device's record to the caller's window (message 1522),
// then lists in one box the devices the caller did not take, and why.
//
// Threads: the discovery callback runs on the search library's thread; it
// only copies the record into the queue and posts 1025 (a device reply) or
// 1027 (the outcome of a device operation) to the dialog, with no pointer.
// Everything else runs on the GUI thread. Closing stops the search before
// the queue goes; after that no callback comes.

#include <QIcon>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "lang/CLanguage2.h"
#include "scoutlib/IDeviceSeach.h"
#include "scoutlib/SearchRecordQueue.h"
#include "toolkit/CSortListCtrl.h"
#include "ui/Dialog.h"

class CVQ_ScanfDlg : public ui::Dialog {
public:
    static constexpr int IDD = 102;
    // Controls of the template.
    static constexpr int IDC_LIST = 1000;
    static constexpr int IDC_SEARCH = 1001;
    static constexpr int IDC_ADD = 1002;
    static constexpr int IDC_OPEN_WEB = 1003;
    static constexpr int IDC_SELECT_ALL = 1015;  // no handler: pressing it does nothing
    static constexpr int IDC_TAB = 1031;         // clicks do nothing
    // Posted by the discovery callback.
    static constexpr ui::MsgId WM_SEARCH_REPLY = 1025;    // a record waits in the queue
    static constexpr ui::MsgId WM_SEARCH_OUTCOME = 1027;  // wParam: the outcome, 1 = success

    explicit CVQ_ScanfDlg(ui::WindowHandle parent);
    ~CVQ_ScanfDlg() override;

    CSortListCtrl& List() { return m_list; }
    const CSortListCtrl& List() const { return m_list; }
    const SearchRecordQueue& Queue() const { return m_queue; }

    // The search running for the process (0: none).
    static int SearchHandle();

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;
    void onOK() override {}  // Enter adds nothing and closes nothing
    void onCancel() override;

private:
    // A row's record: the device's properties beside the row's texts.
    struct SearchRow : CSortListCtrl::CSortItem {
        std::unique_ptr<DevicePropertyMap> properties;
    };

    static void OnDiscovery(int handle, int length, const DiscoveryRecord* record, std::intptr_t user);
    // The row's record with its properties; null without them.
    SearchRow* DeviceRow(int row) const;

    void OnSearch();
    void OnAdd();
    // "<name> (<address>:<RTSP port>): <why>" of a device not taken.
    QString NotAddedLine(const DevicePropertyMap& map, ui::LResult answer);
    void OnOpenWeb();
    ui::LResult OnDblClk(const ui::NotifyHeader& hdr);
    void OnSearchReply();
    void OnSearchOutcome(ui::WParam outcome);
    void InsertColumns();
    void SizeAndCentre();
    void OpenWebPage(int row);
    // Stops the search and empties the queue; Discovery_Cleanup when
    // `cleanup`.
    void StopSearching(bool cleanup);
    void DeleteRows();

    CSortListCtrl m_list;
    QIcon m_icon;
    SearchRecordQueue m_queue;
    std::atomic<std::uint32_t> m_dialog{0};    // the dialog's handle, for the callback's posts
    std::atomic<bool> m_outcomePosted{false};  // a 1027 waits: further outcomes are dropped
    CLanguage2 m_lang;
    ui::WindowHandle m_parent;  // receives 1522
    int m_layoutHeight = 0;
    std::set<QString> m_macs;  // the MAC texts the rows show
    std::string m_codePage;    // of the devices' texts
    bool m_discoveryStarted = false;
};
