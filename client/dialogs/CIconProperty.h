#pragma once
// The icon property dialog (182): a map icon's label text, whether the
// label shows, and its colour, picked by a click on the swatch inside the
// "text colour" box. It edits copies; after OK the caller compares them
// with the icon's and applies what changed. GUI thread.

#include <QString>
#include <cstdint>

#include "ui/Dialog.h"

namespace client {

// One row of EMapElementInfo as the dialog sees it.
struct EMapElementRecord {
    uint32_t LinkObjID = 0;
    int IconType = 1;
    bool Is_ShowName = true;
    ui::ColorRef TextRGB = 0;
    QString IocnName;  // the label text
    QString Describe;  // the icon's name
};

class CIconProperty : public ui::Dialog {
public:
    static constexpr int kTemplateId = 182;
    enum Control {
        kLabel = 1090,
        kShowName = 1092,
        kColorBox = 1093,
        kDeviceName = 1112,
    };
    static constexpr int kMaxLabelChars = 127;

    CIconProperty(ui::WindowHandle parent, const EMapElementRecord& record, const QString& deviceName);

    const QString& LabelText() const { return m_label; }
    bool ShowName() const { return m_showName != 0; }
    ui::ColorRef Color() const { return m_color; }
    // The swatch in the dialog's client coordinates.
    ui::Rect Swatch() const;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    void PaintSwatch();

    QString m_deviceName;
    QString m_label;
    int m_showName;
    ui::ColorRef m_color;
};

}  // namespace client
