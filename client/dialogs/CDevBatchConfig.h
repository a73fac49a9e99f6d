#pragma once
// Batch configuration (template 271): one record schedule, motion-detection
// linkage, alarm-input linkage or live-view performance set on many video
// sources of the pane's mode at once. Each value has its own Save, which
// writes every ticked source in one transaction: all of them or (string
// 235) none. GUI thread.

#include <cstdint>

#include "toolkit/CRuleCtrl.h"
#include "ui/Dialog.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

class IDeviceConfigFrame;

class CDevBatchConfig : public ui::Dialog {
public:
    static constexpr int kTemplateId = 271;
    static constexpr int kSelectAll = 1017;
    static constexpr int kSources = 1279;
    static constexpr int kInputLinkage = 1115;
    static constexpr int kMotionLinkage = 1113;
    static constexpr int kSchedule = 1114;
    static constexpr int kSaveSchedule = 1;
    static constexpr int kSaveMotion = 3;
    static constexpr int kSaveInput = 4;
    static constexpr int kSavePerformance = 5;

    CDevBatchConfig(IDeviceConfigFrame& frame, int mode, ui::WindowHandle parent = ui::WindowHandle::None);

    // The sources listed, in row order.
    int SourceCount() const;
    devicemodel::CIDevice* SourceAt(int row) const;
    void SetTicked(int row, bool ticked);
    // Shows the source's values (as a click on its row does).
    void ShowSource(int row);
    CRuleCtrl& Ruler() { return m_ruler; }

protected:
    bool onInitDialog() override;
    void onOK() override { SaveValue(kSaveSchedule); }
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void FillSources();
    void SaveValue(int button);
    void ShowRuler(bool show);
    void EnableButton(int id, bool enable);

    IDeviceConfigFrame& m_frame;
    const int m_mode;
    CRuleCtrl m_ruler;
    bool m_selectAll = false;
};

}  // namespace client
