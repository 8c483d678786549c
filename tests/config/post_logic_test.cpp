// Posting-rule editor decisions: the parameter grid save and its refusals, multi-line
// values read back, name checks, typed-field tidying, the lists and the switches.
#include "config/post_logic.h"

#include <gtest/gtest.h>

using namespace mk;

namespace {

const PostParaNames kNames{QStringLiteral("title"), QStringLiteral("content"), QStringLiteral("user"),
                           QStringLiteral("pass"),  QStringLiteral("url"),     QStringLiteral("files")};

TEST(ParaGrid, MultiLineValuesRoundTrip) {
    const std::vector<ParaRow> rows = {
        {QStringLiteral("title"), QStringLiteral("<[标题]>")},
        {QStringLiteral("content"), QStringLiteral("第一行\r\n\r\n<[正文]>\r\n末行 ")},
        {QStringLiteral("cat"), QString()},  // another name may stay empty
        {QStringLiteral(" typeid "), QStringLiteral("<%r=1-99%>")},
    };
    const ParaSaveResult r = SaveParaRows(rows, kNames);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.paralist, QStringLiteral("title\r\ncontent\r\ncat\r\ntypeid\r\n"));
    EXPECT_EQ(r.paralistvalue, QStringLiteral("<@title@><[标题]><@/title@>\r\n"
                                              "<@content@>第一行\r\n\r\n<[正文]>\r\n末行 <@/content@>\r\n"
                                              "<@cat@><@/cat@>\r\n"
                                              "<@typeid@><%r=1-99%><@/typeid@>\r\n"));
    const std::vector<ParaRow> back = ReadParaRows(r.paralistvalue);
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(back[i].name, rows[i].name.trimmed());
        EXPECT_EQ(back[i].value, rows[i].value);
    }
}

TEST(ParaGrid, RefusalsNameTheRowAndCell) {
    struct Case {
        std::vector<ParaRow> rows;
        const char* message;
        int row, column;
    };
    const Case cases[] = {
        {{{"a", "1"}, {"  ", "2"}}, "发布项参数名不能为空，请修改第2项", 1, 0},
        {{{"user", "x"}}, "用户参数不能在此设置，请修改第1项", 0, 0},
        {{{"a", "1"}, {"pass", "x"}}, "密码参数不能在此设置，请修改第2项", 1, 0},
        {{{"files", "x"}}, "文件列表参数不能在此设置，请修改第1项", 0, 0},
        {{{"title", " \r\n "}}, "参数标题的取值不能为空，请修改第1项", 0, 1},
        {{{"a", "1"}, {"content", ""}}, "参数正文的取值不能为空，请修改第2项", 1, 1},
        {{{"url", ""}}, "参数文章网址的取值不能为空，请修改第1项", 0, 1},
        {{{"Cat", "1"}, {"cAT", "2"}}, "发布项参数名不能重复，请修改第2项", 1, 0},
        {{{"a,b", "1"}}, "参数名不能含有“% < > = / \\ ' ,”等符号，请修改第1项", 0, 0},
        {{{"a", "x<@/A@>y"}}, "参数取值不能含有“<%~%>”或“<@/a@>”，请修改第1项", 0, 1},
        {{{"a", "x<%~%>"}}, "参数取值不能含有“<%~%>”或“<@/a@>”，请修改第1项", 0, 1},
    };
    for (const Case& c : cases) {
        const ParaSaveResult r = SaveParaRows(c.rows, kNames);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.message.toStdString(), c.message);
        EXPECT_EQ(r.row, c.row) << c.message;
        EXPECT_EQ(r.column, c.column) << c.message;
        // A refused save leaves paralistvalue empty, so a caller never receives half-built text
        // alongside an error.
        EXPECT_TRUE(r.paralistvalue.isEmpty()) << c.message;
    }
}

TEST(PostFields, NameChecksAndTidying) {
    EXPECT_TRUE(CheckPostFieldName(QStringLiteral("subject")).isEmpty());
    // Each of these names contains one of the characters the field-name check lists, and every one
    // of them gets the same fixed message.
    for (const char* bad : {"a<b", "a'b", "a@", "x=1", "a/b", "50%"})
        EXPECT_EQ(CheckPostFieldName(QString::fromUtf8(bad)), QStringLiteral("名称不能含有“< > = / @ % ' ”等符号")) << bad;
    EXPECT_TRUE(CheckGridParaName(QStringLiteral("tid")).isEmpty());
    // The grid-name check refuses a backslash, which is not in the field-name list. The two checks
    // therefore use different character sets.
    EXPECT_FALSE(CheckGridParaName(QStringLiteral("a\\b")).isEmpty());

    struct Tidy {
        const char* in;
        const char* out;
    };
    for (const Tidy& t : {Tidy{"ftp://host/", "host/"}, Tidy{"HTTP://h.example", "h.example"},
                          Tidy{"https://h", "h"}, Tidy{"h/ftp://x", "h/ftp://x"}, Tidy{"ftp://http://h", "http://h"}})
        EXPECT_EQ(TidyFtpServer(QString::fromUtf8(t.in)).toStdString(), t.out);
    // Only the first line is kept, with its surrounding spaces trimmed. The second URL is dropped.
    EXPECT_EQ(TidyReferer(QStringLiteral("  http://a/ \r\nhttp://b/")), QStringLiteral("http://a/"));
    EXPECT_EQ(TidyReferer(QStringLiteral("http://a/")), QStringLiteral("http://a/"));

    struct Port {
        const char* text;
        int value;
        bool ok;
    };
    // Empty text counts as valid and gives the default of 21. Zero, anything above 65535 and
    // non-numbers also give 21, but clear ok, so the caller can tell a blank field from a bad one.
    for (const Port& p : {Port{"", 21, true}, Port{"2121", 2121, true}, Port{"65535", 65535, true},
                          Port{"0", 21, false}, Port{"65536", 21, false}, Port{"99999", 21, false}, Port{"x", 21, false}}) {
        bool ok = false;
        EXPECT_EQ(PortValue(QString::fromUtf8(p.text), 21, &ok), p.value) << p.text;
        EXPECT_EQ(ok, p.ok) << p.text;
    }
}

TEST(PostLists, ListOrderIsNotStoredOrder) {
    // ChoiceIndex maps a stored code to its row in the list, because the rows are not in code
    // order. An unknown code gives -1.
    const auto& cp = CodePageChoices();
    ASSERT_EQ(cp.size(), 10u);
    EXPECT_EQ(ChoiceIndex(cp, 8), 3);  // 简体(gb2312)转繁体UTF-8
    EXPECT_EQ(ChoiceIndex(cp, 3), 4);
    EXPECT_EQ(ChoiceIndex(cp, 9), 6);
    EXPECT_EQ(ChoiceIndex(cp, 42), -1);
    // With argument 1 the list has no rows for stored codes 3 to 5, so code 6 lands on row 3 and
    // code 4 is not found. With argument 0, code 4 keeps row 4.
    EXPECT_EQ(ChoiceIndex(TranslationChoices(1), 6), 3);  // the Youdao list skips 3..5
    EXPECT_EQ(ChoiceIndex(TranslationChoices(1), 4), -1);
    EXPECT_EQ(ChoiceIndex(TranslationChoices(0), 4), 4);
}

TEST(PostSwitches, RepliesAndSimulatedPostingExcludeEachOther) {
    // When both switches are on, reply is the one kept. Simulated posting is cleared, and only the
    // reply URL fields are enabled.
    const PostSwitchState both = PostSwitchesShown(true, true);
    EXPECT_TRUE(both.isreply);
    EXPECT_FALSE(both.isloginpost);
    EXPECT_TRUE(both.urlReplyOn);
    EXPECT_FALSE(both.loginFieldsOn);
    // Turning one switch on turns the other off, and the dependent fields follow the switch that
    // remains on.
    const PostSwitchState login = PostSwitchClicked(both, QStringLiteral("isloginpost"), true);
    EXPECT_FALSE(login.isreply);
    EXPECT_TRUE(login.isloginpost);
    EXPECT_FALSE(login.urlReplyOn);
    EXPECT_TRUE(login.loginFieldsOn);
    const PostSwitchState reply = PostSwitchClicked(login, QStringLiteral("isreply"), true);
    EXPECT_TRUE(reply.isreply);
    EXPECT_FALSE(reply.isloginpost);
    // Turning reply off does not turn the other switch back on, so everything ends up off.
    const PostSwitchState off = PostSwitchClicked(reply, QStringLiteral("isreply"), false);
    EXPECT_FALSE(off.isreply || off.isloginpost || off.urlReplyOn || off.loginFieldsOn);
}

}  // namespace

namespace {

TEST(ParaText, ExportAndImportKeepMultiLineValues) {
    const std::vector<ParaRow> rows = {{QStringLiteral("a"), QStringLiteral("1")},
                                       {QStringLiteral("b"), QStringLiteral("x=y\r\nsecond\r\n")},
                                       {QStringLiteral("c"), QString()}};
    const QString text = ParaExportText(rows);
    // Rows are written as name=value and joined by a line holding only <%~%>. The value
    // "x=y\r\nsecond\r\n" keeps its own trailing break, which produces the doubled \r\n before the
    // separator. The last row has no separator after it.
    EXPECT_EQ(text, QStringLiteral("a=1\r\n<%~%>\r\nb=x=y\r\nsecond\r\n\r\n<%~%>\r\nc="));
    const std::vector<ParaRow> back = ParseParaText(text);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].name, QStringLiteral("b"));
    EXPECT_EQ(back[1].value, QStringLiteral("x=y\r\nsecond\r\n"));
    EXPECT_EQ(back[2].value, QString());
    // Plain lines without the separator: one row per line, nameless lines skipped.
    const std::vector<ParaRow> lines = ParseParaText(QStringLiteral("a=1\r\n=skip\r\nb=2=3"));
    // Without the separator, each line is one row, split at its first '='. The line "=skip" has no
    // name and yields nothing, and "b=2=3" gives the value "2=3".
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].value, QStringLiteral("2=3"));
    // One bad name refuses the whole text.
    QString error;
    // Passing an error string makes one bad name reject every row and fill the error.
    EXPECT_TRUE(ParseParaText(QStringLiteral("a=1\r\n<%~%>\r\nb,c=2"), &error).empty());
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
