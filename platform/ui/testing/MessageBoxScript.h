#pragma once
// Answers message boxes in tests: each expected box is queued with its
// text and answer. A box that was not expected fails the test and is
// answered IDCANCEL. Installs itself for its lifetime; GUI thread only.

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <vector>

#include "ui/Codes.h"
#include "ui/MessageBox.h"

namespace ui::testing {

class MessageBoxScript {
public:
    MessageBoxScript()
    {
        previous_ = setMessageBoxHook([this](const MessageBoxRequest& r) { return answer(r); });
    }
    ~MessageBoxScript()
    {
        setMessageBoxHook(previous_);
        EXPECT_TRUE(expected_.empty()) << expected_.size() << " expected message box(es) never shown";
    }
    // Expects a box whose text equals `text`, answered with `answer`.
    void expect(const QString& text, int answer = IDOK) { expected_.push_back({text, answer}); }
    const std::vector<MessageBoxRequest>& shown() const { return shown_; }

private:
    int answer(const MessageBoxRequest& r)
    {
        shown_.push_back(r);
        if (expected_.empty()) {
            ADD_FAILURE() << "unexpected message box: " << r.text.toStdString();
            return IDCANCEL;
        }
        const auto e = expected_.front();
        expected_.pop_front();
        EXPECT_EQ(r.text.toStdString(), e.first.toStdString());
        return e.second;
    }
    std::deque<std::pair<QString, int>> expected_;
    std::vector<MessageBoxRequest> shown_;
    MessageBoxHook previous_;
};

}  // namespace ui::testing
