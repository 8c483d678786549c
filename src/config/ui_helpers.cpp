// Shared helpers of the configuration windows: BGR colours, message hooks, CR LF memos.
#include "config/ui_helpers.h"

#include "platform/text.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace mk {

ConfigPrompts& Prompts() {
    static ConfigPrompts prompts;
    return prompts;
}

void ShowInfo(QWidget* parent, const QString& text, const QString& caption) {
    if (Prompts().inform) {
        Prompts().inform(text);
        return;
    }
    QMessageBox box(QMessageBox::Information, caption.isEmpty() ? QStringLiteral("提示") : caption, text,
                    QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) {
    if (Prompts().ask) return Prompts().ask(text);
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void SetMemoText(QPlainTextEdit* memo, const QString& crlfText) { memo->setPlainText(FromCrLf(crlfText)); }

QString MemoText(const QPlainTextEdit* memo) { return ToCrLf(memo->toPlainText()); }

QPoint SnappedPosition(const QRect& frame, const QRect& screen, int margin) {
    QPoint p = frame.topLeft();
    if (std::abs(frame.left() - screen.left()) < margin) p.setX(screen.left());
    else if (std::abs(screen.right() - frame.right()) < margin) p.setX(screen.right() - frame.width() + 1);
    if (std::abs(frame.top() - screen.top()) < margin) p.setY(screen.top());
    else if (std::abs(screen.bottom() - frame.bottom()) < margin) p.setY(screen.bottom() - frame.height() + 1);
    return p;
}

namespace {

class EdgeSnapper : public QObject {
public:
    EdgeSnapper(QWidget* w, int margin) : QObject(w), window_(w), margin_(margin) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == window_ && e->type() == QEvent::Move && !moving_) {
            QScreen* s = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
            if (s) {
                const QRect frame = window_->frameGeometry();
                const QPoint to = SnappedPosition(frame, s->availableGeometry(), margin_);
                if (to != frame.topLeft()) {
                    moving_ = true;
                    window_->move(to);
                    moving_ = false;
                }
            }
        }
        return false;
    }

private:
    QWidget* window_;
    int margin_;
    bool moving_ = false;
};

}  // namespace

void SnapToScreenEdges(QWidget* window, int margin) { window->installEventFilter(new EdgeSnapper(window, margin)); }

void SetBackgroundBgr(QWidget* w, uint32_t bgr) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, BgrColor(bgr));
    p.setColor(QPalette::Window, BgrColor(bgr));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QLabel* ColouredLabel(const QString& text, QWidget* parent, uint32_t bgr) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, BgrColor(bgr));
    l->setPalette(p);
    return l;
}

}  // namespace mk
