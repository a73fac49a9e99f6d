// The view as its panes see it (CVQPlayerViewPanes.h).

#include "rewind2/windows/CVQPlayerViewPanes.h"

namespace rewind2 {

void CVQPlayerView::PanesHost::PlayLocalFile(const QString& path) { m_view.PlayLocalFile(path); }

void CVQPlayerView::PanesHost::OpenFileDialog() { m_view.OpenFileDialog(); }

// Null until the frame has called SetFileList. The const return lets the caller read the list but
// not change it.
const CFileListDlg* CVQPlayerView::PanesHost::FileList() const { return m_view.FileList(); }

// Returned by value, so the caller keeps its own string, which a later SetDownloadFolder on the
// view does not alter.
std::string CVQPlayerView::PanesHost::DownloadFolder() const { return m_view.Downloads().DownloadFolder(); }

SearchStart CVQPlayerView::PanesHost::StartRemoteQuery(const std::string& address, uint16_t port,
                                                       const recordserver::RECSRV_QUERY& query)
{
    return m_view.StartRemoteQuery(address, port, query);
}

int CVQPlayerView::PanesHost::StartLocalSearch(const LocalSearchRecord& query) { return m_view.StartLocalSearch(query); }

// Goes to the same RecordSearch that IsSearching asks, not to the downloads, which are a separate
// member of the view.
void CVQPlayerView::PanesHost::StopQuery() { m_view.StopQuery(); }

int CVQPlayerView::PanesHost::CheckNotSearching() { return m_view.CheckNotSearching(); }

void CVQPlayerView::PanesHost::OpenEntry(const recordserver::RECORDFILEINFO& entry) { m_view.OpenEntry(entry); }

}  // namespace rewind2
