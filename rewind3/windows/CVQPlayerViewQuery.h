#pragma once
// What the query page uses of the view (see CVQPlayerViewQuery.cpp). The
// view owns it beside the page.

#include "rewind3/windows/CQueryRecFileDlg.h"
#include "rewind3/windows/CVQPlayerView.h"

class CVQPlayerView::QueryHost final : public CQueryRecFileDlg::Host {
public:
    explicit QueryHost(CVQPlayerView& view) : m_view(view) {}

    void OpenFileDialog() override;
    rewind3::PlayerViewHub* Hub() override;
    void ShowMessage(const playback::PlayerMessage& message) override;
    void ClearTimeBars() override;

private:
    CVQPlayerView& m_view;
};
