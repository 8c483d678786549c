// Self-closing message box: a 100 ms timer watches for the box and closes it in time.
#include "runner/self_closing_box.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace mk {

namespace {

struct BoxState {
    QSet<QWidget*> known;
    bool collected = false;  // the first tick looked for the target
    QPointer<QWidget> target;
    int timeoutMs = 0;
    bool countdown = false;
    QElapsedTimer start;
    QString savedCaption;
    int lastSeconds = 0;
    QTimer* timer = nullptr;
};

BoxState& State() {
    static BoxState s;
    return s;
}

QWidget* FindTarget(const BoxState& s) {
    QWidget* active = QApplication::activeWindow();
    if (!active) active = QApplication::activeModalWidget();
    if (!active || s.known.contains(active)) return nullptr;
    if (!active->isVisible() || !active->isEnabled()) return nullptr;
    return active;
}

void Tick() {
    BoxState& s = State();
    if (!s.target) {
        if (s.collected) {
            ResetSelfClosingBox();
            return;
        }
        s.collected = true;
        QWidget* t = FindTarget(s);
        if (!t) {
            ResetSelfClosingBox();
            return;
        }
        s.target = t;
        s.start.restart();
        s.savedCaption = t->windowTitle().left(500);
        s.lastSeconds = 0;
    }
    QWidget* t = s.target;
    if (!t->isVisible() || !t->isEnabled() || (QApplication::activeModalWidget() && QApplication::activeModalWidget() != t)) {
        ResetSelfClosingBox();
        return;
    }
    const qint64 remaining = s.timeoutMs - s.start.elapsed() - 1;
    if (remaining < 1) {
        QPointer<QWidget> target = t;
        ResetSelfClosingBox();
        QMetaObject::invokeMethod(target, "close", Qt::QueuedConnection);
        return;
    }
    if (s.countdown) {
        const int seconds = int((remaining + 1000) / 1000);
        if (seconds != s.lastSeconds) {
            t->setWindowTitle(QStringLiteral("%1  %2").arg(s.savedCaption).arg(seconds));
            s.lastSeconds = seconds;
        }
    }
}

}  // namespace

void ResetSelfClosingBox() {
    BoxState& s = State();
    if (s.target && s.countdown && s.lastSeconds != 0) s.target->setWindowTitle(s.savedCaption);
    if (s.timer) {
        s.timer->stop();
        s.timer->deleteLater();
    }
    s = BoxState{};
}

void ArmSelfClosingBox(int timeoutMs, bool countdown) {
    ResetSelfClosingBox();
    BoxState& s = State();
    // Windows on screen now are not the box. A widget that exists but is hidden may
    // still become the box (a message box is built before it is shown).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) s.known.insert(w);
    s.timer = new QTimer(qApp);
    s.timer->setInterval(100);
    QObject::connect(s.timer, &QTimer::timeout, qApp, &Tick);
    s.timer->start();
    s.start.start();
    s.timeoutMs = timeoutMs;
    s.countdown = countdown;
}

}  // namespace mk
