#pragma once
// For the tests that run MK as it ships against the fixture sites: a plan whose rules
// collect from the source site and post to the target site, the work log MK writes to
// its standard error, and the close the updater sends.
#include "fixtures/source_site.h"
#include "fixtures/target_site.h"
#include "fixtures/test_db.h"
#include "mk_program.h"
#include "runner/road_fixture.h"
#include "storage/dm.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace mktest {

// Inserts a plan named name (and its group and three rules) that collects the list page
// at listUrl and posts subject and body to the target site; planCols adds or replaces
// plan columns. Returns the plan id (0 when an insert failed, which the test is told).
inline int InsertSitePlan(TestDb& db, const QString& name, const std::string& listUrl, TargetSite& target,
                          const QVariantMap& planCols) {
    const auto insert = [&](const QString& table, const QVariantMap& cols) {
        QString error;
        const int id = db.insert(table, cols, &error);
        EXPECT_NE(id, 0) << error.toStdString();
        return id;
    };
    QVariantMap cj = SourceSiteRule(name, QString::fromStdString(listUrl));
    cj["g_id"] = 1;
    QVariantMap post = SubjectBodyPostRule(QStringLiteral("发布"));
    post["g_id"] = 1;
    post["iscrlf"] = -1;
    post["codepage"] = 1;
    post["URLpost"] = QString::fromStdString(target.PostUrl());
    post["URLchk"] = QString::fromStdString(target.CheckUrl()) + "?title=<%title%>";
    QVariantMap plan{{"name", name},
                     {"g_id", insert("glist", {{"g_name", QStringLiteral("组")}, {"g_type", "plan"}})},
                     {"rulecj", insert("rule_c", cj)},
                     {"rulemg", insert("rule_key", {{"name", QStringLiteral("处理")}, {"g_id", 1}})},
                     {"rulepost", insert("rule_post", post)},
                     {"plandelay", 0}};
    for (auto it = planCols.cbegin(); it != planCols.cend(); ++it) plan[it.key()] = it.value();
    return insert("plan", plan);
}

// The work log MK writes to its standard error holds the text (waits up to ms, or until
// MK has ended).
inline bool WorkLogHas(MkProcess& mk, const QString& text, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!mk.Err().contains(text) && t.elapsed() < ms && mk.Process().state() != QProcess::NotRunning)
        mk.Process().waitForReadyRead(100);
    return mk.Err().contains(text);
}

// Closes MK as the updater does (SIGTERM, handled as closing its window).
inline bool CloseBySigterm(MkProcess& mk) {
    ::kill(pid_t(mk.Process().processId()), SIGTERM);
    return mk.Finish(15000);
}

// Serves list page `page` of the site's "utf8" folder naming these articles (id, title),
// each with the body title + "正文". A list page names its newest article first.
inline void SetSourceList(SourceSite& site, const std::vector<std::pair<const char*, const char*>>& idTitles,
                          int page = 1) {
    std::vector<SourceArticle> articles;
    for (const auto& [id, title] : idTitles) articles.push_back({id, title, {std::string(title) + "正文"}, false, {}});
    site.addList("utf8", page, articles);
}

// How many posts the target site took with this subject.
inline int PostsTitled(const TargetSite& target, const char* title) {
    const std::string field = "subject=" + Pct(title) + "&";
    int n = 0;
    for (const RecordedRequest& r : target.Posts()) n += r.body.rfind(field, 0) == 0 ? 1 : 0;
    return n;
}

// Rows of table list in the program copy's mk.mdb (-1 when it cannot be read).
inline int StoredListRows(const ProgramCopy& copy) {
    mk::TDM dm;
    dm.SetDatabaseFile(copy.File("mk.mdb"));
    QString error;
    if (!dm.Open(&error)) return -1;
    int rows = -1;
    {
        QSqlQuery q(dm.Conn);
        if (q.exec("select count(*) from list") && q.next()) rows = q.value(0).toInt();
    }
    dm.Close();
    return rows;
}

}  // namespace mktest
