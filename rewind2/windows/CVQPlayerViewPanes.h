#pragma once
// What the panes use of the view: the query pane, the file list and the
// downloaded pane each see it through their own Host (see
// CVQPlayerViewPanes.cpp); the downloading pane works on the view's
// downloads. The frame makes it before the panes, which are given it at
// their construction; it is called only once the view is made.

#include "rewind2/windows/CDownLoadedDlg.h"
#include "rewind2/windows/CFileListDlg.h"
#include "rewind2/windows/CQueryRecFileDlg.h"
#include "rewind2/windows/CVQPlayerView.h"

namespace rewind2 {

class CVQPlayerView::PanesHost final : public CQueryRecFileDlg::Host,
                                       public CFileListDlg::Host,
                                       public CDownLoadedDlg::Host {
public:
    explicit PanesHost(CVQPlayerView& view) : m_view(view) {}

    // Shared by the file list and the downloaded pane.
    void PlayLocalFile(const QString& path) override;
    // CQueryRecFileDlg::Host
    void OpenFileDialog() override;
    const CFileListDlg* FileList() const override;
    std::string DownloadFolder() const override;
    SearchStart StartRemoteQuery(const std::string& address, uint16_t port, const recordserver::RECSRV_QUERY& query) override;
    int StartLocalSearch(const LocalSearchRecord& query) override;
    void StopQuery() override;
    int CheckNotSearching() override;
    // CFileListDlg::Host
    void OpenEntry(const recordserver::RECORDFILEINFO& entry) override;

private:
    CVQPlayerView& m_view;
};

}  // namespace rewind2
