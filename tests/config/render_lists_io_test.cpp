// Renders the import/export dialog (export and import mode) and both article lists with
// rows offscreen into build/screenshots/ so their layout can be looked at.
#include "config/article_lists.h"
#include "config/rule_io.h"
#include "fixtures/test_db.h"
#include "storage/rule_library.h"

#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Shows the widget, runs events for 50 ms so it can lay out and paint, then grabs and saves it as
// <name>.png in the screenshots folder; a grab 100 pixels wide or less counts as a failed render.
void ShootWindow(QWidget* w, const QString& name) {
    const QString dir = QStringLiteral(MK_PROGRAM_DIR) + QStringLiteral("/../screenshots");
    // mkpath also succeeds when the folder already exists, so each shot can call it again.
    QDir().mkpath(dir);
    w->show();
    QEventLoop loop;
    // The single-shot timer quits the local loop, so the wait handles events instead of blocking
    // them.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    const QPixmap pm = w->grab();
    EXPECT_GT(pm.width(), 100) << name.toStdString();
    EXPECT_TRUE(pm.save(dir + "/" + name + ".png")) << name.toStdString();
    w->hide();
}

TEST(RenderListsAndIO, DialogAndLists) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok());
    // The new row's id is captured by the export source below, so the export dialog has a real
    // rule to show.
    const int rule = db.insert("rule_key", {{"name", QStringLiteral("中间规则示例")}, {"key_title", QStringLiteral("关键词")}});
    {
        Tfrm_IO dlg(5);
        // The dialog calls this source with a flag and gets the "key" rule text for that id from
        // ExportRuleText.
        dlg.SetExportSource([rule](bool s) { return ExportRuleText("key", QString::number(rule), s); });
        ShootWindow(&dlg, QStringLiteral("rule_io_export"));
    }
    {
        Tfrm_IO dlg(4);
        ShootWindow(&dlg, QStringLiteral("rule_io_import"));
    }
    QSqlQuery q(db.dm().Conn);
    q.exec(QStringLiteral("insert into plan (name, sn) values ('方案一', 1)"));
    // Thirty rows whose flags cycle with i; for i = 6: postflag -1, actionflag 0, chkflag 0,
    // errflag 2.
    for (int i = 0; i < 30; ++i) {
        q.prepare(QStringLiteral("insert into list (planid, title, link, postflag, actionflag, chkflag, errflag, posttime) "
                                 "values (1, ?, ?, ?, ?, ?, ?, '2024-03-05 08:00:00')"));
        q.addBindValue(QStringLiteral("第%1篇文章的标题").arg(i));
        q.addBindValue(QStringLiteral("http://example.test/a/%1.html").arg(i));
        q.addBindValue(i % 3 == 0 ? -1 : 0);
        q.addBindValue(i % 2 ? -1 : 0);
        q.addBindValue(i % 5 == 0 ? -1 : 0);
        q.addBindValue(i % 4);
        ASSERT_TRUE(q.exec());
    }
    {
        // Both lists are built only after the plan and its rows are in the database.
        TFrm_list w;
        ShootWindow(&w, QStringLiteral("article_list_unposted"));
    }
    {
        TFrm_clist w;
        ShootWindow(&w, QStringLiteral("article_list_posted"));
    }
}

}  // namespace
