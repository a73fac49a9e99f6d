// The view as the query page sees it (CVQPlayerViewQuery.h).

#include "rewind3/windows/CVQPlayerViewQuery.h"

void CVQPlayerView::QueryHost::OpenFileDialog() { m_view.OpenPopupFile(QString()); }

rewind3::PlayerViewHub* CVQPlayerView::QueryHost::Hub() { return m_view.Hub(); }

void CVQPlayerView::QueryHost::ShowMessage(const playback::PlayerMessage& message) { m_view.ShowMessage(message); }

void CVQPlayerView::QueryHost::ClearTimeBars() { m_view.ChannelForm().RebuildBars(0, false); }
