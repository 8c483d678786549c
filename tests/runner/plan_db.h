#pragma once
// A test database with plan groups, plans and their rules for the main window's tests:
// a good collection, processing and posting rule each, plans that use them (or a
// posting rule without its post address), and unprocessed articles.
#include "fixtures/test_db.h"
#include "storage/dm.h"

#include <QString>
#include <gtest/gtest.h>

namespace mktest {

class PlanDb : public TestDb {
public:
    PlanDb() {
        if (!ok()) return;
        goodCj = Insert("insert into rule_c (name, g_id, Urllist, RLlisttitle, pagesname, pagesitem, pagesrule, pagesurl) "
                        "values ('采集甲', 1, :l, :t, :n, :i, :r, :u)",
                        {{"l", QStringLiteral("http://a.example/list.html")},
                         {"t", QStringLiteral("<a href=\"<%fileid%>\">")},
                         {"n", QString::fromUtf8("列表\r\n内容")},
                         {"i", QString::fromUtf8("<@列表@><@/列表@>\r\n<@内容@>正文<@/内容@>")},
                         {"r", QString::fromUtf8("<@列表@><a href=\"<%fileid%>\"><@/列表@>")},
                         {"u", QString::fromUtf8("<@列表@>http://a.example/<%fileid%><@/列表@>")}});
        goodKey = Insert("insert into rule_key (name, g_id) values ('中间甲', 1)");
        goodPost = Insert("insert into rule_post (name, g_id, URLpost, ptitle) values ('发布甲', 1, 'http://t/post', 'title')");
        badPost = Insert("insert into rule_post (name, g_id, URLpost, ptitle) values ('发布乙', 1, '', 'title')");
    }

    int Group(const QString& name) {
        return Insert("insert into glist (g_name, g_type) values (:n, 'plan')", {{"n", name}});
    }
    // A plan with the good rules, or with the posting rule that has no post address.
    int Plan(int groupId, const QString& name, bool good = true, int dayaction = 0, const QString& autotime = {}) {
        return Insert(
            "insert into plan (name, g_id, rulecj, rulemg, rulepost, dayaction, istime, autotime, plandelay) "
            "values (:n, :g, :c, :k, :p, :d, :t, :a, 0)",
            {{"n", name},
             {"g", groupId},
             {"c", goodCj},
             {"k", goodKey},
             {"p", good ? goodPost : badPost},
             {"d", dayaction},
             {"t", autotime.isEmpty() ? 0 : -1},
             {"a", autotime.isEmpty() ? QString() : "<@autotime@>" + autotime + "<@/autotime@>"}});
    }
    int Article(int planId, const QString& title, const QString& link = "http://a.example/1.html") {
        return Insert("insert into list (planid, title, link, actionflag, postflag, chkflag, errflag) "
                      "values (:p, :t, :l, 0, 0, 0, 0)",
                      {{"p", planId}, {"t", title}, {"l", link}});
    }

    int Insert(const QString& sql, const mk::SqlParams& params = {}) {
        mk::AdHocQuery q;
        q.SetSql(sql);
        q.Bind(params);
        EXPECT_TRUE(q.Exec()) << q.LastError().toStdString() << " " << sql.toStdString();
        return q.LastInsertId().toInt();
    }

    int goodCj = 0, goodKey = 0, goodPost = 0, badPost = 0;
};

}  // namespace mktest
