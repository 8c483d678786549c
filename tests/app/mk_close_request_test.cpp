// The updater's close request: SIGTERM closes MK's windows and MK ends normally, as
// when the user closes it, instead of being cut off by the signal.
#include "fixtures/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

TEST(MkCloseRequest, SigtermEndsMkLikeClosingItsWindow) {
    mktest::TempDir folder, runtime;
    for (const char* name : {"MK", "mk.mdb"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(MK_PROGRAM_DIR "/") + name, folder.file(name))) << name;
    QProcess mk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.remove("MK_EXIT_AFTER_START");
    env.insert("MK_REPORT_START", "1");
    mk.setProcessEnvironment(env);
    mk.start(folder.file("MK"), {});
    QByteArray out;
    while (!out.contains("main window shown") && mk.waitForReadyRead(30000)) out += mk.readAllStandardOutput();
    ASSERT_TRUE(out.contains("main window shown")) << mk.readAllStandardError().toStdString();
    mk.terminate();  // SIGTERM
    ASSERT_TRUE(mk.waitForFinished(30000));
    EXPECT_EQ(mk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(mk.exitCode(), 0);
}
