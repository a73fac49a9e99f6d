#pragma once
// The play time dialog (dialog 211): a time of day in a time picker
// (control 1077). The caller sets m_time, runs it and reads m_time back
// after OK.

#include <QTime>

#include "ui/Dialog.h"

class CSetTimeDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 211;
    static constexpr int kTimeCtrl = 1077;

    explicit CSetTimeDlg(ui::WindowHandle parent = ui::WindowHandle::None) : ui::Dialog(kTemplateId, parent) {}

    QTime m_time{0, 0, 0};

protected:
    bool onInitDialog() override;
    void onOK() override;
};
