// The channel video form's clip exports: local record files cut into one
// AVI file, recorder records each into its own file, a record file
// server's span through its backup exchange; progress by message 1129.

#include "rewind3/windows/CChnVideoForm.h"

#include <algorithm>
#include <utility>

#include "devicemodel/TableText.h"
#include "devlink/replay.h"
#include "lang/CLanguage2.h"
#include "rewind3/PlayerCommands.h"
#include "ui/MessageBox.h"

namespace {

std::string Utf8(const std::u16string& text)
{
    std::string out;
    devicemodel::Utf8FromWide(text, out);
    return out;
}

// Devlink's recorder clip limits; a longer login refuses the clip.
constexpr std::size_t kClipUserLimit = 31;
constexpr std::size_t kClipPasswordLimit = 63;

}  // namespace

void CChnVideoForm::Message(int stringId)
{
    CLanguage2& lang = *CLanguage2::instance();
    const QString text = stringId >= 100000 ? lang.TranslatePublicString(stringId) : lang.TranslateString(stringId);
    ui::messageBox(handle(), text, QString(), ui::MB_OK);
}

bool CChnVideoForm::ClipBusyOrSpanRefused(int start, int end)
{
    if (ClipRunning())
        return true;
    if (const int message = rewind3::ClipSpanMessage(start, end)) {
        m_services.showMessage(message);
        return true;
    }
    return false;
}

void CChnVideoForm::ExportLocalClip(const std::vector<rewind3::RecordItem>& items, const std::string& folder,
                                    const rewind3::QueryDateTime& date, const std::string& name)
{
    if (ClipRunning())
        return;
    // Only the one pane that plays a channel can be clipped; otherwise the
    // operator hears why instead of a success with nothing running.
    if (!m_onePane || m_channels[static_cast<std::size_t>(m_selected)] == 0) {
        m_services.showMessage(rewind3::kStringClipFailed);
        return;
    }
    if (ClipBusyOrSpanRefused(m_clipStart, m_clipEnd))
        return;
    const std::optional<rewind3::RecordItem> first = m_clipQueue.Begin(items);
    if (!first)
        return;
    const std::string output =
        rewind3::ClipOutputPath(folder, name, m_channels[static_cast<std::size_t>(m_selected)],
                                KeyOf(date, m_clipStart), KeyOf(date, m_clipEnd));
    if (output.empty()) {
        EndClip(rewind3::kStringClipCannotCreate);
        return;
    }
    m_clipPercent = 0;
    m_clipHandle = DURED_ClientReplayStartClip(first->path.c_str(), output.c_str(), first->start, first->end,
                                               static_cast<std::intptr_t>(ui::toU32(handle())), 0);
    if (!m_clipHandle)
        m_clipQueue.Clear();
    RepaintBar();
}

void CChnVideoForm::ExportRecorderClip(const std::vector<rewind3::RecordItem>& items,
                                       const devicemodel::DeviceRecord& recorder, const std::string& folder,
                                       const rewind3::QueryDateTime& date)
{
    if (ClipBusyOrSpanRefused(m_clipStart, m_clipEnd))
        return;
    if (!m_onePane || m_channels[static_cast<std::size_t>(m_selected)] == 0) {
        m_services.showMessage(rewind3::kStringClipFailed);
        return;
    }
    const std::optional<rewind3::RecordItem> first = m_clipQueue.Begin(items);
    m_clipFolder = folder;
    m_clipDate = date;
    m_clipRecorder = recorder;
    m_clipPercent = 0;
    if (first && StartRecorderClip(first->start, first->end) == 0)
        m_clipQueue.Clear();
}

int CChnVideoForm::StartRecorderClip(int start, int end)
{
    if (!m_onePane || m_channels[static_cast<std::size_t>(m_selected)] == 0 || !m_clipRecorder)
        return 0;
    // Each record goes whole into its own file, named by its own span.
    if (const int message = rewind3::ClipSpanMessage(start, end)) {
        m_services.showMessage(message);
        return 0;
    }
    const int channel = m_channels[static_cast<std::size_t>(m_selected)];
    LookUpClipHost(Utf8(m_clipRecorder->Host), [this, channel, start, end](const std::string& address) {
        // A recorder clip that does not start ends the export.
        if (StartRecorderClipAt(address, channel, start, end) == 0) {
            m_clipQueue.Clear();
            m_clipPercent = 0;
            RepaintBar();
        }
    });
    return 1;
}

int CChnVideoForm::StartRecorderClipAt(const std::string& address, int channel, int start, int end)
{
    const devicemodel::DeviceRecord& recorder = *m_clipRecorder;
    const std::string begin = KeyOf(m_clipDate, start);
    const std::string finish = KeyOf(m_clipDate, end);
    const std::string output = rewind3::ClipOutputPath(m_clipFolder, address, channel, begin, finish);
    const std::string user = Utf8(recorder.User);
    const std::string password = Utf8(recorder.Password);
    if (output.empty() || user.size() > kClipUserLimit || password.size() > kClipPasswordLimit)
        return 0;
    m_clipHandle = DURED_ClientNVRReplayStartClip(address.c_str(), recorder.RtspPort, channel, user.c_str(),
                                                  password.c_str(), 0, begin.c_str(), finish.c_str(), output.c_str(),
                                                  static_cast<std::intptr_t>(ui::toU32(handle())), 0);
    RepaintBar();
    return m_clipHandle ? 1 : 0;
}

void CChnVideoForm::ExportServerClip(const rewind3::ReplaySource& server, const std::string& folder,
                                     const rewind3::QueryDateTime& date)
{
    if (ClipRunning())
        return;
    if (!m_onePane || m_channels[static_cast<std::size_t>(m_selected)] == 0) {
        m_services.showMessage(rewind3::kStringClipFailed);
        return;
    }
    if (ClipBusyOrSpanRefused(m_clipStart, m_clipEnd))
        return;
    const int channel = m_channels[static_cast<std::size_t>(m_selected)];
    const std::string begin = KeyOf(date, m_clipStart);
    const std::string finish = KeyOf(date, m_clipEnd);
    m_clipPercent = 0;
    LookUpClipHost(server.host, [this, server, folder, channel, begin, finish](const std::string& address) {
        const std::string output = rewind3::ClipOutputPath(folder, address, channel, begin, finish);
        if (output.empty() || server.user.size() > kClipUserLimit || server.password.size() > kClipPasswordLimit) {
            RepaintBar();
            return;
        }
        m_clipQueue.Clear();
        m_clipPercent = 0;
        m_clipHandle = DURED_ClientNVRReplayStartClip(
            address.c_str(), server.port, channel, server.user.c_str(), server.password.c_str(), 0, begin.c_str(),
            finish.c_str(), output.c_str(), static_cast<std::intptr_t>(ui::toU32(handle())), 0);
        RepaintBar();
    });
}

void CChnVideoForm::LookUpClipHost(const std::string& host, std::function<void(const std::string& address)> start)
{
    const std::uint64_t lookup = ++m_lookupSerial;
    m_clipLookup = lookup;
    RepaintBar();
    m_lookups.run([resolve = m_services.resolve, host](std::stop_token) { return resolve(host); },
                  [this, lookup, start = std::move(start)](const std::optional<std::string>& address) {
                      // The export ended meanwhile.
                      if (m_clipLookup != lookup)
                          return;
                      m_clipLookup = 0;
                      if (address) {
                          start(*address);
                          return;
                      }
                      m_services.showMessage(rewind3::kStringClipHostUnknown);
                      m_clipQueue.Clear();
                      m_clipPercent = 0;
                      RepaintBar();
                  });
}

void CChnVideoForm::OnClipProgress(int code, int percent)
{
    switch (code) {
    case 0:
        if (percent < 100) {
            m_clipPercent = m_clipQueue.Percent(percent);
            RepaintBar();
        }
        return;
    case 1: {
        const std::optional<rewind3::RecordItem> next = m_clipQueue.Next();
        if (!next) {
            m_clipPercent = 100;
            RepaintBar();
            EndClip(rewind3::kStringClipDone);
            return;
        }
        if (Mode() == rewind3::kQueryRecorder) {
            // The next record's clip starts once this one's stop is over
            // (its file whole, the recorder told); the export runs on
            // meanwhile, and an end of it leaves the next one unstarted.
            const std::uint64_t serial = ++m_lookupSerial;
            m_clipLookup = serial;
            StopClip(std::exchange(m_clipHandle, 0), [this, serial, start = next->start, end = next->end] {
                if (m_clipLookup != serial)
                    return;
                m_clipLookup = 0;
                if (StartRecorderClip(start, end) == 0) {
                    m_clipQueue.Clear();
                    m_clipPercent = 0;
                    RepaintBar();
                }
            });
        } else if (m_clipHandle) {
            DURED_ClientReplayContinueClip(m_clipHandle, next->path.c_str(), next->start, next->end);
        }
        return;
    }
    default:
        if (const int message = rewind3::ClipErrorMessage(code))
            EndClip(message);
        return;
    }
}

void CChnVideoForm::EndClip(int stringId)
{
    // Stopping the clip finishes its file (the AVI index): the operator is
    // told only once the file is whole, and the form is idle meanwhile. A
    // next recorder clip that waits for its address or for the stop before
    // it does not start.
    m_clipLookup = 0;
    m_clipQueue.Clear();
    const std::intptr_t clip = std::exchange(m_clipHandle, 0);
    if (clip)
        m_clipPercent = 0;
    RepaintBar();
    // Told at once when no stop is left to wait for.
    if (!clip && !m_clipStops.busy()) {
        m_services.showMessage(stringId);
        return;
    }
    StopClip(clip, [this, stringId] { m_services.showMessage(stringId); });
}

void CChnVideoForm::StopClip(std::intptr_t clip, std::function<void()> done)
{
    if (clip) {
        std::lock_guard lock(m_unstopped->lock);
        m_unstopped->clips.push_back(clip);
    }
    // The stop cannot be cut short: the file would be left without its
    // index. The form's close waits for it instead.
    m_clipStops.run(
        [unstopped = m_unstopped, clip](std::stop_token) {
            if (clip && unstopped->Take(clip))
                DURED_ClientReplayStopClip(clip);
        },
        std::move(done));
}

bool CChnVideoForm::UnstoppedClips::Take(std::intptr_t clip)
{
    std::lock_guard guard(lock);
    const auto found = std::find(clips.begin(), clips.end(), clip);
    if (found == clips.end())
        return false;
    clips.erase(found);
    return true;
}

std::vector<std::intptr_t> CChnVideoForm::UnstoppedClips::TakeAll()
{
    std::lock_guard guard(lock);
    return std::exchange(clips, {});
}
