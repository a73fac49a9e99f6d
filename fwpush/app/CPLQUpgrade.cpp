/*
 * Runs one recorder's upgrade on its own thread: the upload and the install share one cookie
 * buffer, and the window gets kFinished only when both calls return 0. Both calls take Progress
 * with the object's address as its user value, so the object has to outlive them.
 */
#include "fwpush/app/CPLQUpgrade.h"

#include "devlink/recorder.h"
#include "fwpush/slogger/Logger.h"
#include "ui/Post.h"

namespace fwpush {

namespace {

// Longest host, user, password or path the device library is given.
constexpr std::size_t kMaxText = 255;

// Text of kMaxText bytes or more becomes empty as a whole, so no shortened path or password
// reaches the library.
std::string Bounded(const std::string& text)
{
    return text.size() < kMaxText ? text : std::string();
}

}  // namespace

CPLQUpgrade::CPLQUpgrade(int row, std::string host, int port, int flag, std::string user, std::string password,
                         std::string firmware, ui::WindowHandle window, Texts texts)
    : m_row(row),
      m_host(std::move(host)),
      m_port(port),
      m_flag(flag),
      m_user(std::move(user)),
      m_password(std::move(password)),
      m_firmware(std::move(firmware)),
      m_window(window),
      m_texts(std::move(texts))
{
}

// The wait comes before the members are destroyed, because the running thread still reads them and
// Progress logs through this object.
CPLQUpgrade::~CPLQUpgrade()
{
    Stop();
}

int CPLQUpgrade::Stop()
{
    m_stop = true;
    Wait(kInfinite);
    return 0;
}

std::string CPLQUpgrade::Prefix(const char* after) const
{
    return m_texts.row + " \"" + std::to_string(m_row) + "\"" + after;
}

// Static because the library takes a plain function; `user` carries the object back. Kinds other
// than 1 and 2 log nothing.
void CPLQUpgrade::Progress(int kind, int percent, std::intptr_t user)
{
    const auto* self = reinterpret_cast<const CPLQUpgrade*>(user);
    if (kind == 1)
        slogger::Write(slogger::kInfo, "%s%s %d/100", self->Prefix(": ").c_str(), self->m_texts.upload.c_str(), percent);
    else if (kind == 2)
        slogger::Write(slogger::kInfo, "%s%s %d/100", self->Prefix(": ").c_str(), self->m_texts.upgrade.c_str(),
                       percent);
}

void* CPLQUpgrade::ThreadBody()
{
    // Unfinished before Start() returns, so that nobody takes a thread that
    // has not begun for one that has ended.
    m_stop = false;
    m_finished = false;
    ThreadStarted();
    const std::string host = Bounded(m_host), user = Bounded(m_user), password = Bounded(m_password),
                      firmware = Bounded(m_firmware);
    char cookie[9] = {};
    const auto self = reinterpret_cast<std::intptr_t>(this);
    const int uploaded = DURED_ClientNVRUploadFile(host.c_str(), m_port, user.c_str(), password.c_str(),
                                                   firmware.c_str(), cookie, &Progress, self, m_flag);
    // -1 is logged with the refused text, other non-zero results with the general failure text.
    if (uploaded != 0) {
        slogger::Write(slogger::kInfo, "%s%s", Prefix(" ").c_str(),
                       (uploaded == -1 ? m_texts.refused : m_texts.failed).c_str());
    } else if (const int updated = DURED_ClientNVRManualUpdate(host.c_str(), m_port, cookie, &Progress, self, m_flag);
               updated != 0) {
        // A time-out (-12) included: the recorder never reported the end of
        // its upgrade, so it is not done.
        slogger::Write(slogger::kInfo, "%s%s (%d)", Prefix(" ").c_str(), m_texts.failed.c_str(), updated);
    } else {
        ui::post(m_window, kFinished, ui::WParam(m_row), 0);
    }
    // Set on success and failure alike, since CSettingDlg::RecordersRunning() goes by this flag
    // alone.
    m_finished = true;
    return nullptr;
}

}  // namespace fwpush
