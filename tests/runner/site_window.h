#pragma once
// The whole-road window tests against the fixture sites: the program's clock held by the
// test, a processing rule and a posting rule to the target site shared by every plan, plans
// that collect the source site's UTF-8 list pages, and the day counters of the settings
// file beside the database.
#include "common/daily_quota.h"
#include "fixtures/target_site.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "road_window.h"

#include <string>
#include <utility>
#include <vector>

namespace mktest {

class SiteWindowTest : public RoadWindowTest {
protected:
    void SetUp() override {
        RoadWindowTest::SetUp();
        mk::SetClockSource([this] { return now_; });
        key_ = KeyRule();
        post_ = PostRule("发布", {{"URLpost", QString::fromStdString(target_.PostUrl())},
                                 {"URLchk", QString::fromStdString(target_.CheckUrl()) + "?title=<%title%>"},
                                 {"codepage", 1}});
    }
    void TearDown() override {
        RoadWindowTest::TearDown();
        mk::SetClockSource({});
    }

    // A plan that collects the source site's UTF-8 list n and posts to the target.
    int SitePlan(const char* name, int list, const QVariantMap& extra) {
        const QString url = QString::fromStdString(site_.url("/utf8/list_" + std::to_string(list) + ".html"));
        return Plan(name, CollectionRule(name, url), key_, post_, extra);
    }
    // The list page n with these articles (one part each, the title as its text).
    void SetList(int n, const std::vector<std::pair<const char*, const char*>>& idTitles) {
        std::vector<SourceArticle> articles;
        for (const auto& [id, title] : idTitles) articles.push_back({id, title, {std::string(title) + "正文"}});
        site_.addList("utf8", n, articles);
    }
    void Show() {
        win_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win_.get()));
    }
    // How often the target received the article with this title.
    int Posted(const std::string& title) const {
        const std::string field = "subject=" + Pct(title) + "&";
        int n = 0;
        for (const RecordedRequest& r : target_.Posts()) n += r.body.rfind(field, 0) == 0 ? 1 : 0;
        return n;
    }
    // The plan's runs left in the settings file (-1: no counter yet), and setting them.
    int DayCount(int plan) { return ini_.ReadInteger("planday", "plan" + QString::number(plan), -1); }
    void SetDayCount(int plan, int count, const QDateTime& at) {
        ini_.WriteInteger("planday", "plan" + QString::number(plan), count);
        ini_.WriteString("planday", "plantime" + QString::number(plan), mk::QuotaStampText(at));
    }

    QDateTime now_{QDate(2024, 5, 6), QTime(10, 0)};  // a Monday
    SourceSite site_{[](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); }};
    TargetSite target_;
    mk::IniFile ini_{db_.file("Morvelkin.ini")};
    int key_ = 0;
    int post_ = 0;
};

}  // namespace mktest
