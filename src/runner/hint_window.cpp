// Hint style of the program: an application event filter shows every tool tip itself.
#include "runner/hint_window.h"

#include <QApplication>
#include <QFont>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QToolTip>
#include <QWidget>

namespace mk {

namespace {

class HintTimingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return 0;
        if (hint == SH_ToolTip_FallAsleepDelay) return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

TMkHintWindow* g_hints = nullptr;

}  // namespace

QString TMkHintWindow::HintMarkup(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return QStringLiteral("<p style='white-space:pre'>") + t.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")) +
           QStringLiteral("</p>");
}

bool TMkHintWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    // A hint shows while the mouse rests over a control of any window of the program, not
    // only over the window that has the keyboard: also with another program in front, or
    // on a display without a window manager, where no window is ever made active.
    if (event->type() == QEvent::Show) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow()) w->setAttribute(Qt::WA_AlwaysShowToolTips);
        return false;
    }
    if (event->type() != QEvent::ToolTip) return false;
    auto* w = static_cast<QWidget*>(watched);
    const QString tip = w->toolTip();
    if (tip.isEmpty()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), HintMarkup(tip), w, QRect(), kHintShowMs);
    return true;
}

void InstallHintWindow(const QFont& windowFont) {
    if (!g_hints) {
        g_hints = new TMkHintWindow(qApp);
        qApp->installEventFilter(g_hints);
        QApplication::setStyle(new HintTimingStyle(QApplication::style()->name()));
    }
    QFont f = windowFont;
    f.setPointSize(9);
    QToolTip::setFont(f);
}

}  // namespace mk
