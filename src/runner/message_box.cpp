// Message boxes that never block a headless run or a running step.
#include "runner/message_box.h"

#include "common/log_sink.h"
#include "common/settings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace mk {

const QString RefusalWhileRunning = QStringLiteral("正在执行采集，请停止后使用本项！");

bool HeadlessPlatform() {
    const QString p = QGuiApplication::platformName();
    // Only the offscreen and minimal platform names count as headless.
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

void ShowMessage(QWidget* parent, const QString& text) {
    if (HeadlessPlatform()) {
        AppendLog(LogView::Info, "\r\n" + text, LogColour::Red);
        std::fprintf(stderr, "Morvelkin: %s\n", text.toUtf8().constData());
        return;
    }
    const QString title = QApplication::applicationName();
    // A modeless box returns at once, so a running step's event loop is not nested;
    // WA_DeleteOnClose frees the box when it is closed.
    if (Running) {
        auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        return;
    }
    // With no run active, the box blocks until OK is pressed.
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

}  // namespace mk
