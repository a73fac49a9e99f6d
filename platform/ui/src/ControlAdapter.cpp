#include "src/ControlAdapter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPainter>
#include <QStyle>
#include <QAbstractScrollArea>

#include <QDateTimeEdit>
#include <QSlider>
#include <QTabBar>

#include "ui/Codes.h"
#include "ui/controls/IpAddressWidget.h"
#include "src/WindowHost.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/ItemViewWidget.h"
#include "ui/Dispatcher.h"
#include "ui/GdiObjects.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"

namespace ui {
namespace {

LResult controlProc(WindowHandle h, MsgId m, WParam w, LParam l) {
    WindowRegistry& reg = WindowRegistry::instance();
    QWidget* widget = reg.widget(h);
    switch (m) {
    case WM_SETTEXT: {
        const auto* s = reinterpret_cast<const QString*>(l);
        reg.setText(h, s ? *s : QString());
        if (widget) setControlText(widget, s ? *s : QString());
        return 1;
    }
    case WM_GETTEXTLENGTH:
        return widget ? controlText(widget).size() : 0;
    case WM_ENABLE:
        if (widget) widget->setEnabled(w != 0);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

QWidget* controlWidget(WindowHandle h) {
    QWidget* w = WindowRegistry::instance().widget(h);
    if (auto* host = dynamic_cast<WindowHost*>(w); host && host->control()) return host->control();
    return w;
}

MsgId ctlColorMessage(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->isReadOnly() || !e->isEnabled() ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->isReadOnly() || !p->isEnabled() ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    if (qobject_cast<const QPushButton*>(w)) return WM_CTLCOLORBTN;
    if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QGroupBox*>(w))
        return WM_CTLCOLORSTATIC;  // check boxes, radio buttons and group boxes paint as statics
    if (qobject_cast<const QListWidget*>(w)) return WM_CTLCOLORLISTBOX;
    return 0;
}

MsgId ctlColorMessage(const QString& className) {
    auto is = [&](const char* name) { return className.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (className == QLatin1String("#32770")) return WM_CTLCOLORDLG;
    if (is("Static")) return WM_CTLCOLORSTATIC;
    if (is("Button")) return WM_CTLCOLORBTN;
    if (is("Edit")) return WM_CTLCOLOREDIT;
    if (is("ListBox")) return WM_CTLCOLORLISTBOX;
    return 0;
}

BrushDesc sendCtlColor(WindowHandle h, MsgId message, Dc& dc) {
    const bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    const ColorRef face = sysColor(window ? COLOR_WINDOW : COLOR_BTNFACE);
    dc.setTextColor(sysColor(COLOR_WINDOWTEXT));
    dc.setBkColor(face);
    dc.setBkMode(OPAQUE);
    const WindowHandle to = message == WM_CTLCOLORDLG ? h : WindowRegistry::instance().parent(h);
    const LResult answer = to == WindowHandle::None ? 0 : send(to, message, reinterpret_cast<WParam>(&dc), static_cast<LParam>(toU32(h)));
    return brushFromHandle(answer).value_or(BrushDesc{face, false});
}

namespace {

// Sends the control's WM_CTLCOLOR* at each paint, before the control draws.
class CtlColorFilter : public QObject {
public:
    explicit CtlColorFilter(QWidget* control) : QObject(control), control_(control) {}
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::Paint) paint(static_cast<QWidget*>(obj));
        return false;
    }

private:
    void paint(QWidget* target) {
        const MsgId message = ctlColorMessage(control_);
        const WindowHandle h = WindowRegistry::instance().fromWidget(control_);
        if (message == 0 || h == WindowHandle::None) return;
        QPainter painter(target);
        Dc dc(&painter);
        const BrushDesc brush = sendCtlColor(h, message, dc);
        const QColor text = toQColor(dc.textColor());
        QPalette pal = control_->palette();
        if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX || qobject_cast<QLineEdit*>(control_) ||
            qobject_cast<QPlainTextEdit*>(control_)) {
            // Controls that paint their own base: the brush becomes the base.
            pal.setColor(QPalette::Base, brush.null ? QColor(Qt::transparent) : toQColor(brush.color));
            pal.setColor(QPalette::Text, text);
        } else {
            if (!brush.null) painter.fillRect(target->rect(), toQColor(brush.color));
            pal.setColor(QPalette::WindowText, text);
            pal.setColor(QPalette::ButtonText, text);
            auto* label = qobject_cast<QLabel*>(control_);
            if (label && dc.bkMode() == OPAQUE && !label->text().isEmpty()) {
                // Opaque text: its box takes the context's background colour.
                const QRect box = label->style()->itemTextRect(label->fontMetrics(), label->contentsRect(), static_cast<int>(label->alignment()),
                                                               label->isEnabled(), label->text());
                painter.fillRect(box, toQColor(dc.bkColor()));
            }
        }
        painter.end();
        if (pal != control_->palette()) control_->setPalette(pal);  // same colours next time: no new paint
    }
    QWidget* control_;
};

}  // namespace

void installCtlColor(QWidget* control) {
    if (ctlColorMessage(control) == 0) return;
    auto* filter = new CtlColorFilter(control);
    control->installEventFilter(filter);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) area->viewport()->installEventFilter(filter);
}

QString controlText(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return w ? w->windowTitle() : QString();
}

void setControlText(QWidget* w, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setPlainText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
    else if (w) w->setWindowTitle(text);
}

void notifyParent(WindowHandle control, int code) {
    WindowRegistry& reg = WindowRegistry::instance();
    const int id = reg.ctrlId(control);
    const WParam w = makeWParam(id, code);
    const auto l = static_cast<LParam>(toU32(control));
    if (send(control, WM_REFLECT_BASE + WM_COMMAND, w, l) != 0) return;
    const WindowHandle parent = reg.parent(control);
    if (parent != WindowHandle::None) send(parent, WM_COMMAND, w, l);
}

LResult notifyParentNm(WindowHandle control, NotifyHeader& hdr) {
    WindowRegistry& reg = WindowRegistry::instance();
    hdr.hwndFrom = control;
    hdr.idFrom = static_cast<std::uintptr_t>(reg.ctrlId(control));
    const auto l = reinterpret_cast<LParam>(&hdr);
    if (const LResult r = send(control, WM_REFLECT_BASE + WM_NOTIFY, hdr.idFrom, l); r != 0) return r;
    const WindowHandle parent = reg.parent(control);
    return parent == WindowHandle::None ? 0 : send(parent, WM_NOTIFY, hdr.idFrom, l);
}

WindowHandle adoptControl(QWidget* widget, WindowHandle parent, int id) {
    static const WndProcPtr proc = std::make_shared<const WndProc>(&controlProc);
    WindowRegistry::Entry e;
    e.widget = widget;
    e.parent = parent;
    e.ctrlId = id;
    e.className = QString::fromLatin1(widget->metaObject()->className());
    e.text = controlText(widget);
    e.style = WS_CHILD | (widget->isVisibleTo(widget->parentWidget()) ? WS_VISIBLE : 0) |
              (widget->isEnabled() ? 0 : WS_DISABLED);
    e.proc = proc;
    e.baseProc = proc;
    const WindowHandle h = WindowRegistry::instance().add(std::move(e));
    QObject::connect(widget, &QObject::destroyed, [h] {
        if (isWindow(h)) Wnd::destroyTree(h);
    });
    installCtlColor(widget);
    if (auto* view = dynamic_cast<ItemViewWidget*>(widget)) {
        view->notify = [h](NotifyHeader& hdr) { return notifyParentNm(h, hdr); };
    } else if (auto* ip = dynamic_cast<IpAddressWidget*>(widget)) {
        ip->changed = [h] { notifyParent(h, EN_CHANGE); };
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
        auto lastAction = std::make_shared<int>(QAbstractSlider::SliderNoAction);
        const MsgId scroll = slider->orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL;
        auto report = [h, scroll](int code, int pos) {
            send(WindowRegistry::instance().parent(h), scroll, makeWParam(code, pos), static_cast<LParam>(toU32(h)));
        };
        QObject::connect(slider, &QAbstractSlider::actionTriggered, [lastAction](int a) { *lastAction = a; });
        QObject::connect(slider, &QAbstractSlider::valueChanged, [slider, lastAction, report](int value) {
            int code = TB_THUMBTRACK;
            switch (*lastAction) {
            case QAbstractSlider::SliderSingleStepAdd: code = TB_LINEDOWN; break;
            case QAbstractSlider::SliderSingleStepSub: code = TB_LINEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = TB_PAGEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = TB_PAGEUP; break;
            case QAbstractSlider::SliderToMinimum: code = TB_TOP; break;
            case QAbstractSlider::SliderToMaximum: code = TB_BOTTOM; break;
            default: break;
            }
            *lastAction = QAbstractSlider::SliderNoAction;
            report(code, code == TB_THUMBTRACK ? value : 0);
            if (code != TB_THUMBTRACK && !slider->isSliderDown()) report(TB_ENDTRACK, 0);
        });
        QObject::connect(slider, &QAbstractSlider::sliderReleased, [slider, report] {
            report(TB_THUMBPOSITION, slider->value());
            report(TB_ENDTRACK, 0);
        });
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        tabs->setProperty("lastTab", tabs->currentIndex());
        QObject::connect(tabs, &QTabBar::currentChanged, [h, tabs](int now) {
            const int before = tabs->property("lastTab").toInt();
            if (now == before) return;
            {
                const QSignalBlocker block(tabs);
                tabs->setCurrentIndex(before);  // the parent asks while the old tab is current
            }
            NotifyHeader changing{WindowHandle::None, 0, TCN_SELCHANGING};
            if (notifyParentNm(h, changing) != 0) return;
            {
                const QSignalBlocker block(tabs);
                tabs->setCurrentIndex(now);
            }
            tabs->setProperty("lastTab", now);
            NotifyHeader change{WindowHandle::None, 0, TCN_SELCHANGE};
            notifyParentNm(h, change);
        });
    } else if (auto* dt = qobject_cast<QDateTimeEdit*>(widget)) {
        QObject::connect(dt, &QDateTimeEdit::dateTimeChanged, [h] {
            NotifyHeader nm{WindowHandle::None, 0, DTN_DATETIMECHANGE};
            notifyParentNm(h, nm);
        });
    } else if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
        if (auto* push = qobject_cast<QPushButton*>(b)) push->setAutoDefault(false);
        QObject::connect(b, &QAbstractButton::clicked, [h] { notifyParent(h, BN_CLICKED); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QObject::connect(edit, &QLineEdit::textChanged, [h](const QString& t) {
            WindowRegistry::instance().setText(h, t);
            notifyParent(h, EN_CHANGE);
        });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        QObject::connect(plain, &QPlainTextEdit::textChanged, [h] { notifyParent(h, EN_CHANGE); });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        QObject::connect(combo, &QComboBox::activated, [h] { notifyParent(h, CBN_SELCHANGE); });
        if (combo->isEditable() && combo->lineEdit())
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [h] { notifyParent(h, CBN_EDITCHANGE); });
    } else if (auto* listBox = qobject_cast<QListWidget*>(widget)) {
        QObject::connect(listBox, &QListWidget::itemSelectionChanged, [h] { notifyParent(h, LBN_SELCHANGE); });
        QObject::connect(listBox, &QListWidget::itemDoubleClicked, [h] { notifyParent(h, LBN_DBLCLK); });
    }
    return h;
}

}  // namespace ui
