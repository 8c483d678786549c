#pragma once
// Shared set-up of the run-step tests: a fresh database, a log sink that records every
// entry, run flags reset to a running manual step, and helpers that write rule, plan
// and list rows.
#include "common/log_sink.h"
#include "common/settings.h"
#include "fixtures/test_db.h"
#include "runner/article_step.h"
#include "runner/run_steps.h"
#include "text/codec.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

namespace mktest {

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }
inline std::string Gbk(const char* utf8) { return mk::WideToGbk(QString::fromUtf8(utf8)); }
inline QString W(const std::string& gbk) { return mk::GbkToWide(gbk); }
// Form encoding of a byte text as the posting form writes it (letters, digits and
// !$'()*-.@_ kept, blank as "+", lower-case hex); upper: as an address query
// carries it (only letters and digits kept, upper-case hex).
inline std::string Pct(const std::string& bytes, bool upper = false) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const std::string keep = upper ? "" : "!$'()*-.@_";
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c && keep.find(char(c)) != std::string::npos)) {
            out += char(c);
        } else if (c == ' ' && !upper) {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Columns of a collection rule for the fixture source site's lists (tests/fixtures/
// source_site.h): list items, the article page then the content page, items 标题 and 正文
// with the content continued over its data pages up to page 3. With down set 正文
// downloads the png and zip files it links (src and href attributes).
inline QVariantMap SourceSiteRule(const QString& name, const QString& urllist, bool down = false) {
    return {
        {"name", name},
        {"Urllist", urllist},
        {"RLlist", "<ul class=\"list\"><%content%></ul>"},
        {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"},
        {"lentl", 100},
        {"charset", 0},
        {"pagesname", U("文章页\r\n内容页")},
        {"pagesitem", U("<@文章页@>标题<@/文章页@>\r\n<@内容页@>正文<@/内容页@>")},
        {"pagesrule", U("<@文章页@><a class=\"more\" href=\"<%fileid%>\"><@/文章页@>")},
        {"pagesurl", U("<@文章页@><%fileid%><@/文章页@>")},
        {"userpararule", U("<@标题@><h1><%content%></h1><@/标题@>\r\n<@正文@><div id=\"c\"><%content%></div><@/正文@>")},
        {"userparaflag", down ? U("<@正文@>0,-1,0, ,0, ,-1,0,-1,0<@/正文@>") : U("<@正文@>0,0,0, ,0, ,-1,0,-1,0<@/正文@>")},
        {"spfrompage", U("内容页")},
        {"subpageflag", 2},
        {"subpageRL2", "/art/<%fileid%>_body.html"},
        {"subpageurl2", "<%fileid%>_body_<%step%>.html"},
        {"subpagestart", "2"},
        {"subpageend", "3"},
        {"subpagestep", 1},
        {"down", down ? -1 : 0},
        {"filetype", "png\r\nzip"},
        {"filedownsign", "src\r\nhref"},
    };
}

// Columns of a collection rule with one article page that cuts 标题 from <h1> and 正文
// from <div id=c>; the list address is never fetched.
inline QVariantMap TitleBodyCjRule(const QString& name) {
    return {
        {"name", name},
        {"Urllist", "http://unused/"},
        {"RLlisttitle", "<%fileid%>"},
        {"pagesname", U("文章页")},
        {"pagesitem", U("<@文章页@>标题\r\n正文<@/文章页@>")},
        {"userpararule", U("<@标题@><h1><%content%></h1><@/标题@>\r\n"
                           "<@正文@><div id=c><%content%></div><@/正文@>")},
        {"userparaflag", U("<@正文@>0,0,0, ,0, ,0,0,-1,0<@/正文@>")},
    };
}

// Columns of a posting rule whose form fields are subject (标题) and body (正文).
inline QVariantMap SubjectBodyPostRule(const QString& name) {
    return {
        {"name", name},
        {"ptitle", "subject"},
        {"pcontent", "body"},
        {"Len_t_s", 1},
        {"Len_t_l", 50},
        {"Len_c_s", 1},
        {"len_c_l", 10000},
        {"paralistvalue", U("<@subject@><[标题]><@/subject@>\r\n<@body@><[正文]><@/body@>")},
    };
}

struct LogEntry {
    mk::LogView view;
    QString text;
    uint32_t colour;
};

class RecordingSink : public mk::LogSink {
public:
    void AppendLog(mk::LogView view, const QString& text, uint32_t bgr) override {
        entries.push_back({view, text, bgr});
    }
    void AppendBlankLine(mk::LogView view) override { entries.push_back({view, "\r\n", 0}); }
    void ClearViews(const QString&) override {}
    // True when an entry of the view holds the text.
    bool Has(const QString& text, mk::LogView view = mk::LogView::Info) const {
        for (const LogEntry& e : entries)
            if (e.view == view && e.text.contains(text)) return true;
        return false;
    }
    int Count(const QString& text, mk::LogView view = mk::LogView::Info) const {
        int n = 0;
        for (const LogEntry& e : entries)
            if (e.view == view && e.text.contains(text)) ++n;
        return n;
    }
    std::vector<LogEntry> entries;
};

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.ok()) << db_.error().toStdString();
        mk::Settings = mk::TRDATABASE();
        mk::Settings.Loaded = true;
        mk::TryCount = 1;
        mk::StopRequest = false;
        mk::Running = true;
        mk::AutoMode = false;
        mk::FailedFetches = 0;
        mk::RestartAfterFails = 0;
        mk::RestartAfterHours = 0;
        mk::DataConfig.PostCount = 0;
        mk::NeedList = false;
        mk::CurPlanId.clear();
        // Marks and unrecorded rows of an earlier test's database are not this one's.
        mk::RestoreHeldArticleMarks({});
        mk::ClearUnrecordedArticles();
        mk::SetLogSink(&sink_);
        WatchWritesWhileReading(true);
    }
    void TearDown() override {
        WatchWritesWhileReading(false);
        EXPECT_TRUE(writesWhileReading_.empty())
            << "a write began while the connection still read (it cannot wait for another program's lock): "
            << writesWhileReading_.join(" | ").toStdString();
        mk::SetLogSink(nullptr);
        mk::Running = false;
        mk::StopRequest = false;
        mk::CurPlanId.clear();
        mk::Settings = mk::TRDATABASE();
        mk::TryCount = 2;
    }

    int Insert(const QString& table, const QVariantMap& cols) {
        QString error;
        const int id = db_.insert(table, cols, &error);
        EXPECT_NE(id, 0) << error.toStdString();
        return id;
    }

    // Every row of table list in id order, as column maps.
    std::vector<QVariantMap> ListRows() {
        std::vector<QVariantMap> rows;
        QSqlQuery q(db_.dm().Conn);
        EXPECT_TRUE(q.exec("select * from list order by id"));
        while (q.next()) {
            QVariantMap row;
            for (int i = 0; i < q.record().count(); ++i) row[q.record().fieldName(i)] = q.value(i);
            rows.push_back(row);
        }
        return rows;
    }

    QVariant Scalar(const QString& sql) {
        QSqlQuery q(db_.dm().Conn);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    // Records every statement that writes (or begins a write transaction) while the shared
    // connection holds a read of its own: SQLite then refuses it at once when another program
    // holds the write lock, instead of waiting for it.
    void WatchWritesWhileReading(bool on) {
        const QVariant h = db_.dm().Conn.driver()->handle();
        if (!h.isValid()) return;
        sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
        if (!on) {
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
            return;
        }
        sqlite3_trace_v2(
            handle, SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* p, void*) -> int {
                auto* st = static_cast<sqlite3_stmt*>(p);
                const char* sql = sqlite3_sql(st);
                const bool beginsWrite = sql && qstrnicmp(sql, "begin immediate", 15) == 0;
                if ((!sqlite3_stmt_readonly(st) || beginsWrite) &&
                    sqlite3_txn_state(sqlite3_db_handle(st), "main") == SQLITE_TXN_READ)
                    static_cast<QStringList*>(ctx)->append(QString::fromUtf8(sql));
                return 0;
            },
            &writesWhileReading_);
    }

    TestDb db_;
    RecordingSink sink_;
    QStringList writesWhileReading_;
};

}  // namespace mktest
