// Shared helpers of the configuration windows: BGR colours, message hooks, CR LF memos.
#include "config/ui_helpers.h"

#include "platform/text.h"

#include <QPalette>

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

void SetBackgroundBgr(QWidget* w, uint32_t bgr) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, BgrColor(bgr));
    p.setColor(QPalette::Window, BgrColor(bgr));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

}  // namespace mk
