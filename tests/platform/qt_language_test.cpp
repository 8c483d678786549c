// Qt's own texts in Chinese once the program's translation loading has run: the standard
// buttons of a message box and the file dialog's own labels.
#include "platform/qt_language.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A button text without its mnemonic ("是(&Y)" -> "是").
QString Plain(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    return text.remove(QLatin1Char('&'));
}

TEST(QtLanguage, StandardButtonsAndFileDialogsReadChineseAfterLoading) {
    QTranslator* translator = mk::InstallQtChineseTranslations();
    if (!translator)
        GTEST_SKIP() << "Qt's zh_CN translation file (qt_zh_CN.qm, Debian package qt6-translations-l10n) is missing";
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), QStringLiteral("是否继续？"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(Plain(box.button(QMessageBox::Ok)->text()), QStringLiteral("确定"));
    EXPECT_EQ(Plain(box.button(QMessageBox::Cancel)->text()), QStringLiteral("取消"));
    EXPECT_EQ(Plain(box.button(QMessageBox::Yes)->text()), QStringLiteral("是"));
    EXPECT_EQ(Plain(box.button(QMessageBox::No)->text()), QStringLiteral("否"));
    // The caption the program gives stays.
    EXPECT_EQ(box.windowTitle(), QStringLiteral("询问"));
    QFileDialog files(nullptr, QStringLiteral("打开"));
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptOpen);
    EXPECT_EQ(Plain(files.labelText(QFileDialog::FileName)), QStringLiteral("文件名称："));
    EXPECT_EQ(files.windowTitle(), QStringLiteral("打开"));
    QCoreApplication::removeTranslator(translator);
    delete translator;
    // Without it Qt speaks English again: the check above saw the translation at work.
    QMessageBox plain(QMessageBox::Information, QString(), QString(), QMessageBox::Ok);
    EXPECT_EQ(Plain(plain.button(QMessageBox::Ok)->text()), QStringLiteral("OK"));
}

}  // namespace
