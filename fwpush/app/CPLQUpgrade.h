#pragma once
// The upgrade of one recorder: uploads the firmware file through the
// device library, then has the recorder install it, logging the progress
// with the row number. One thread per recorder; the page reads Finished()
// from the GUI thread to know whether a recorder upgrade still runs.

#include <atomic>
#include <cstdint>
#include <string>

#include "threadkit/JThread.h"
#include "ui/UiTypes.h"

namespace fwpush {

class CPLQUpgrade : public JThread {
public:
    static constexpr ui::MsgId kFinished = 1125;  // to the page: wParam the row number

    // The log texts: 105 (row), 148 (upload), 144 (upgrade), 147 (refused), 150 (failed).
    struct Texts {
        std::string row, upload, upgrade, refused, failed;
    };

    CPLQUpgrade(int row, std::string host, int port, int flag, std::string user, std::string password,
                std::string firmware, ui::WindowHandle window, Texts texts);
    ~CPLQUpgrade() override;

    // Waits without limit for the body to end.
    int Stop();
    bool Finished() const { return m_finished.load(); }

    void* ThreadBody() override;

private:
    static void Progress(int kind, int percent, std::intptr_t user);
    std::string Prefix(const char* after) const;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{true};
    const int m_row;
    const std::string m_host;
    const int m_port;
    const int m_flag;
    const std::string m_user;
    const std::string m_password;
    const std::string m_firmware;
    const ui::WindowHandle m_window;
    const Texts m_texts;
};

}  // namespace fwpush
