// gorvi as a program without a display: every mode ends by itself and tells its
// outcome on standard error instead of waiting for a click.
#include "update_site.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

using namespace mktest;

TEST(GorviProgram, EndsWithoutADisplayAndReportsOnStandardError) {
    TempDir folder;
    ASSERT_TRUE(QFile::copy(QStringLiteral(MK_PROGRAM_DIR "/gorvi"), folder.file("gorvi")));
    struct Case {
        const char* what;
        QStringList args;
        QString stderrHas;
    } cases[] = {
        {"by hand, no settings", {}, "获取版本信息失败"},
        {"interactive, no settings", {"2", "1", "\"/x/MK\"", "std", ""}, "获取版本信息失败"},
        {"automatic, no settings", {"1", "1", "\"/x/MK\"", "std", ""}, "获取版本信息失败"},
        {"unknown mode", {"9", "1", "\"/x/MK\"", "std", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess gorvi;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        gorvi.setProcessEnvironment(env);
        gorvi.start(folder.file("gorvi"), c.args);
        ASSERT_TRUE(gorvi.waitForFinished(30000));
        EXPECT_EQ(gorvi.exitCode(), 0);
        const QString err = QString::fromUtf8(gorvi.readAllStandardError());
        if (c.stderrHas.isEmpty())
            EXPECT_FALSE(err.contains("gorvi:")) << err.toStdString();
        else
            EXPECT_TRUE(err.contains(c.stderrHas)) << err.toStdString();
    }
}

}  // namespace
