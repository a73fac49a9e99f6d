#pragma once
// The channel time-bar form (dialog 196): the last query's recordings as
// one row of coloured spans per channel over a day's time scale (24, 12, 6
// or 3 hours, paged with two buttons), record type boxes that filter what
// is shown, played and clipped, and the play position marker, which can be
// dragged or placed by a double click. The rows and the scheduling live in
// ChannelRows; the form draws them and carries the mouse out as player
// commands to the view.
//
// GUI thread only.

#include <QImage>
#include <QString>
#include <array>
#include <functional>

#include "rewind3/ChannelRows.h"
#include "rewind3/PlayerForms.h"
#include "rewind3/windows/CColorCheckBox.h"
#include "ui/Dialog.h"
#include "ui/ToolTipCtrl.h"

class CChannelForm : public ui::Dialog, public rewind3::IChannelForm {
public:
    static constexpr int kTemplateId = 196;
    static constexpr int kZoomCombo = 1081;
    static constexpr int kFirstTypeBox = 1089;  // 1089..1094 in ChannelRows' box order
    static constexpr int kSelectAllBox = 1095;
    static constexpr int kScaleHeight = 24;
    static constexpr int kBottomHeight = 50;
    static constexpr int kLabelWidth = 100;
    static constexpr int kMarkerWidth = 4;
    static constexpr ui::ColorRef kScaleColour = 0x7A7A7A;
    static constexpr ui::ColorRef kBackground = 0xDEDEDE;
    static constexpr ui::ColorRef kGridColour = 0x161616;
    static constexpr ui::ColorRef kMarker = 0x006F00;
    static constexpr ui::ColorRef kMarkerHover = 0x00006F;
    static constexpr ui::ColorRef kMarkerDragged = 0x0000DE;
    static constexpr int kStringHours = 117;

    // What the form asks of the view and the video form.
    struct Hooks {
        ui::WindowHandle view = ui::WindowHandle::None;  // player commands go here
        std::function<void(int seconds)> setPlayClock;
        std::function<void(int channel)> stopChannel;
        std::function<void(int channel, int recordId, int itemStart, int clock, const std::string& path)> playItem;
    };

    CChannelForm();
    bool Create(ui::WindowHandle parent);
    void SetHooks(Hooks hooks);

    // IChannelForm.
    void ResetRows() override { m_rows.ResetRows(); }
    void LoadRecordItems(const std::vector<rewind3::RecordItem>& items) override;
    void LoadRows(const std::vector<rewind3::BarRow>& rows) override;
    int AdvanceTo(float& position, int keepReplay) override;
    int UsedRowCount() const override { return m_rows.UsedRowCount(); }
    void SelectChannel(int channel) override;
    std::vector<rewind3::RecordItem> CollectClipItems(int clipStart, int clipEnd, std::string& label,
                                                      bool absolute) override
    {
        return m_rows.CollectClipItems(clipStart, clipEnd, label, absolute);
    }

    // Redraws the bars of the first `rowCount` rows (0 clears the display).
    void RebuildBars(int rowCount, bool translateTypes);
    // The record type boxes (control id) and the zoom combo's selection.
    void SetTypeCheck(int controlId, bool checked);
    // After a change of language: the texts, the zoom box's hours and the
    // places of the controls they widen.
    void Retranslate();
    void SelectZoom(int selection);

    const rewind3::ChannelRows& Rows() const { return m_rows; }
    ui::Rect BarRect() const;
    const ui::Rect& MarkerRect() const { return m_marker; }
    bool IsDragging() const { return m_dragging; }
    const QString& TipText() const { return m_tipText; }
    ui::Rect EarlierButton() const { return m_earlier; }
    ui::Rect LaterButton() const { return m_later; }

    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;

private:
    float MinuteWidth() const;
    float XOfMinute(float minute) const;
    // The same for a bar rectangle already at hand (painting).
    float MinuteWidth(const ui::Rect& bar) const;
    float XOfMinute(float minute, const ui::Rect& bar) const;
    // The marker centred on x, held inside the bar; the minute it stands on.
    float PlaceMarkerAt(int x);
    void PlaceMarker(float minutes, bool round);
    void FillZoomCombo();
    // The zoom box, the paging buttons and the type boxes, for the size.
    void LayoutControls();
    void Paint(ui::Dc& dc);
    void PostToView(int code, long lParam);
    void OnMouseMove(ui::Point point);

    rewind3::ChannelRows m_rows;
    Hooks m_hooks;
    std::array<CColorCheckBox, 7> m_boxes;
    QImage m_earlierImage, m_laterImage;
    ui::Rect m_earlier, m_later;
    int m_pressed = -1;  // 2 earlier, 3 later
    int m_barRight = 0;
    float m_positionMinutes = 0.0f;
    ui::Rect m_marker;
    bool m_markerHover = false;
    bool m_dragging = false;
    ui::ToolTipCtrl m_toolTip;
    QString m_tipText;
};
