#pragma once
// A window that records the messages it receives, for tests.

#include <QString>
#include <algorithm>
#include <functional>
#include <vector>

#include "ui/Wnd.h"

namespace ui::testing {

class MessageLog : public Wnd {
public:
    struct Entry {
        MsgId message;
        WParam w;
        LParam l;
    };
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        entries.push_back({m, w, l});
        if (handler) {
            LResult r = 0;
            if (handler(m, w, l, r)) return r;
        }
        return Wnd::windowProc(m, w, l);
    }
    std::vector<MsgId> messages() const
    {
        std::vector<MsgId> out;
        for (const auto& e : entries) out.push_back(e.message);
        return out;
    }
    // How many times it received the message.
    int count(MsgId m) const
    {
        return static_cast<int>(std::count_if(entries.begin(), entries.end(), [m](const Entry& e) { return e.message == m; }));
    }
    std::vector<Entry> only(MsgId m) const
    {
        std::vector<Entry> out;
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(out), [m](const Entry& e) { return e.message == m; });
        return out;
    }
    std::vector<Entry> entries;
    // Optional: returns true to answer the message with r.
    std::function<bool(MsgId, WParam, LParam, LResult&)> handler;
};

}  // namespace ui::testing
