#pragma once
// The modeless error box (dialog 268): the message in edit 1331, a static
// 1270 and the OK button. Centred and kept on top when it opens.

#include "ui/Dialog.h"

class CErrorMsgBox : public ui::Dialog {
public:
    static constexpr int kTemplateId = 268;
    static constexpr int kMessageEdit = 1331;
    static constexpr int kStatic = 1270;

    explicit CErrorMsgBox(ui::WindowHandle parent = ui::WindowHandle::None) : Dialog(kTemplateId, parent) {}

protected:
    bool onInitDialog() override;
};
