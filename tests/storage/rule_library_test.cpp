// Rule library on a small database: names with quotes, "%" and Chinese through new,
// copy, rename and unique names; orphan moves; pending edits against copies and moves;
// the rule text export with and without secrets.
#include "fixtures/other_writer.h"
#include "fixtures/test_db.h"
#include "platform/clock.h"
#include "storage/rule_library.h"
#include "text/codec.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Each test gets a fresh fixture, so db is a new TestDb every time; SetUp stops the test at once
// when it did not open and prints its error text.
class RuleLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.ok()) << db.error().toStdString(); }

    // Runs a writing statement with named parameters bound, records a non-fatal failure with the
    // driver's error text, and returns the last insert id so the inserting helpers can hand back
    // the new row's id.
    qint64 Exec(const QString& sql, const SqlParams& params = {}) {
        AdHocQuery q;
        q.SetSql(sql);
        q.Bind(params);
        EXPECT_TRUE(q.Exec()) << q.LastError().toStdString();
        return q.LastInsertId().toLongLong();
    }
    QString Scalar(const QString& sql, const SqlParams& params = {}) {
        AdHocQuery q;
        q.SetSql(sql);
        q.Bind(params);
        EXPECT_TRUE(q.Open()) << q.LastError().toStdString();
        return q.Eof() ? QStringLiteral("<none>") : q.Field(q.FieldNames().first()).toString();
    }
    // Inserts a glist row and returns its g_id; the kind in g_type keeps groups of "key", "cj" and
    // other kinds apart for unique names, orphan moves and tree loading.
    qint64 Group(const QString& name, const QString& kind) {
        return Exec(QStringLiteral("insert into glist (g_name, g_type) values (:n, :k)"),
                    {{QStringLiteral("n"), name}, {QStringLiteral("k"), kind}});
    }
    // Inserts a rule_key row with key_title fixed to 'kt', which the copy test reads back; an
    // invalid QVariant for gid binds NULL, giving a rule with no group.
    qint64 KeyRule(const QString& name, const QVariant& gid) {
        return Exec(QStringLiteral("insert into rule_key (name, g_id, key_title) values (:n, :g, 'kt')"),
                    {{QStringLiteral("n"), name}, {QStringLiteral("g"), gid}});
    }

    mktest::TestDb db;
};

// The names hold single and double quotes, a percent sign, Chinese and a string shaped like SQL,
// so splicing a name into a statement or matching it with LIKE would give a different suffix than
// the exact-name rule expects.
TEST_F(RuleLibraryTest, NamesWithQuotesPercentAndChineseSurviveNewCopyRenameAndUniqueNames) {
    const QStringList names = {QStringLiteral("it's \"q\""), QStringLiteral("50%"), QStringLiteral("中文名"),
                               QStringLiteral("a' or '1'='1")};
    const qint64 g = Group(QStringLiteral("组"), QStringLiteral("key"));
    for (const QString& n : names) {
        // Ties every failure inside the loop to the name being tried.
        SCOPED_TRACE(n.toStdString());
        const qint64 id = KeyRule(n, g);
        // Taken name gets a suffix; a LIKE-style "%" never matches other names.
        EXPECT_EQ(UniqueItemName(QStringLiteral("rule_key"), n, QStringLiteral("name")), n + "(1)");
        // The source row already holds the bare name n, so the copy gets the first free suffix,
        // n(1); it keeps the source's group and its stored row carries the new name.
        RuleTreeNode copy;
        ASSERT_TRUE(CopyRuleItem(QStringLiteral("key"), QString::number(id), n, &copy));
        EXPECT_EQ(copy.text, n + "(1)");
        EXPECT_EQ(copy.data.GroupId, QString::number(g));
        EXPECT_EQ(Scalar(QStringLiteral("select name from rule_key where id=:i"), {{QStringLiteral("i"), copy.data.ItemId}}),
                  n + "(1)");
        RuleTreeNode copy2;
        // n(1) is taken now, so a second copy of the same source counts on to n(2).
        ASSERT_TRUE(CopyRuleItem(QStringLiteral("key"), QString::number(id), n, &copy2));
        EXPECT_EQ(copy2.text, n + "(2)");
        // Copies carry every other column.
        EXPECT_EQ(Scalar(QStringLiteral("select key_title from rule_key where id=:i"),
                         {{QStringLiteral("i"), copy2.data.ItemId}}),
                  QStringLiteral("kt"));
        // Group names: the same rules, per kind.
        Group(n, QStringLiteral("key"));
        // A key group named n exists now, so the kind "KEY" in upper case still finds it and the
        // name gains (1); no cj group has that name, so for "cj" it comes back unchanged.
        EXPECT_EQ(UniqueGroupName(QStringLiteral("KEY"), n), n + "(1)");
        EXPECT_EQ(UniqueGroupName(QStringLiteral("cj"), n), n);
    }
    // With "新建项" and "新建项(1)" taken a new item is 新建项(2).
    KeyRule(QStringLiteral("新建项"), g);
    KeyRule(QStringLiteral("新建项(1)"), g);
    RuleTreeNode item;
    // The group id is passed as text; item receives the created node, whose default name runs
    // through the same suffix rule.
    ASSERT_TRUE(NewRuleItem(QStringLiteral("key"), QString::number(g), &item));
    EXPECT_EQ(item.text, QStringLiteral("新建项(2)"));
    RuleTreeNode grp;
    // A new group node carries ItemId "0", the value these tests use throughout to mark a group
    // rather than an item; the second call finds the default name taken and adds (1).
    ASSERT_TRUE(NewRuleGroup(QStringLiteral("key"), &grp));
    EXPECT_EQ(grp.text, QStringLiteral("新建分组"));
    EXPECT_EQ(grp.data.ItemId, QStringLiteral("0"));
    ASSERT_TRUE(NewRuleGroup(QStringLiteral("key"), &grp));
    EXPECT_EQ(grp.text, QStringLiteral("新建分组(1)"));
}

// CheckRuleRename returns an empty string when the rename may go ahead and otherwise the message
// to show; unchanged is set when the typed name, once trimmed, equals the old one.
TEST_F(RuleLibraryTest, RenameChecks) {
    const qint64 g1 = Group(QStringLiteral("甲"), QStringLiteral("key"));
    Group(QStringLiteral("乙"), QStringLiteral("key"));
    Group(QStringLiteral("丙"), QStringLiteral("cj"));
    const qint64 id = KeyRule(QStringLiteral("it's"), g1);
    KeyRule(QStringLiteral("other"), g1);
    // TNData holds the group id and then the item id; item id "0" makes a group node, so groupNode
    // is checked against group names and itemNode against rule names.
    const TNData groupNode{QString::number(g1), QStringLiteral("0")};
    const TNData itemNode{QString::number(g1), QString::number(id)};
    struct Case {
        TNData node;
        QString old, typed, message;
        bool unchanged;
    };
    // Spaces and CR LF around a name are trimmed, so "  it's \r\n" is unchanged with no message;
    // blanks alone give the empty-name message; "%" and "<" are refused symbols; "OTHER" clashes
    // with "other", so duplicates are found without regard to case; 乙 is taken among key groups,
    // while 丙 belongs to a cj group and is allowed.
    const Case cases[] = {
        {itemNode, "it's", "  it's \r\n", "", true},
        {itemNode, "it's", "   ", "名称不能为空", false},
        {itemNode, "it's", "a%b", "名称不能含有“< > [ ] = / @ %”等符号", false},
        {itemNode, "it's", "x<y", "名称不能含有“< > [ ] = / @ %”等符号", false},
        {itemNode, "it's", "OTHER", "名称不能重复", false},
        {itemNode, "it's", "new \"name\"", "", false},
        {groupNode, "甲", "乙", "名称不能重复", false},
        {groupNode, "甲", "丙", "", false},  // a group of another kind has that name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QString name;
        bool unchanged = false;
        // name receives the cleaned name; only the message and the unchanged flag are checked
        // here.
        EXPECT_EQ(CheckRuleRename(QStringLiteral("key"), c.node, c.old, c.typed, &name, &unchanged), c.message);
        EXPECT_EQ(unchanged, c.unchanged);
    }
    // The single quote in the new name would break a statement that spliced it in as text; the
    // read-back shows it stored exactly as given.
    ASSERT_TRUE(RenameRuleGroup(QString::number(g1), QStringLiteral("it's 组")));
    EXPECT_EQ(Scalar(QStringLiteral("select g_name from glist where g_id=:g"), {{QStringLiteral("g"), g1}}),
              QStringLiteral("it's 组"));
}

TEST_F(RuleLibraryTest, OrphansAndNullGroupsMoveIntoTheNewestGroupOfTheKind) {
    const qint64 older = Group(QStringLiteral("旧"), QStringLiteral("key"));
    const qint64 newest = Group(QStringLiteral("新"), QStringLiteral("key"));
    const qint64 other = Group(QStringLiteral("采集组"), QStringLiteral("cj"));
    Group(QStringLiteral("空组"), QStringLiteral("cj"));
    const qint64 kept = KeyRule(QStringLiteral("kept"), older);
    // 9999 is an id no glist row has, null has no group at all and wrongKind points at a cj group;
    // loading the key tree must move all three into 新, the key group inserted last, while kept
    // stays in its older group.
    const qint64 missing = KeyRule(QStringLiteral("missing"), 9999);
    const qint64 null = KeyRule(QStringLiteral("null"), QVariant());
    const qint64 wrongKind = KeyRule(QStringLiteral("wrong kind"), other);

    std::vector<RuleTreeNode> tree;
    bool found = false;
    // The second argument is the id of a remembered item and found reports whether it is in the
    // loaded tree; here it is the orphan null, found after its move.
    ASSERT_TRUE(LoadRuleTree(QStringLiteral("key"), null, tree, &found));
    EXPECT_TRUE(found);
    for (qint64 id : {missing, null, wrongKind})
        EXPECT_EQ(Scalar(QStringLiteral("select g_id from rule_key where id=:i"), {{QStringLiteral("i"), id}}),
                  QString::number(newest));
    EXPECT_EQ(Scalar(QStringLiteral("select g_id from rule_key where id=:i"), {{QStringLiteral("i"), kept}}),
              QString::number(older));
    // Only key groups are listed at the top level; the two cj groups are not.
    ASSERT_EQ(tree.size(), 2u);  // Chinese (pinyin) order: 旧 (jiu) before 新 (xin)
    EXPECT_EQ(tree[0].text, QStringLiteral("旧"));
    EXPECT_EQ(tree[1].text, QStringLiteral("新"));
    // The three moved rules all sit under 新; "missing" is first by both id and name, so this check
    // does not tell which of the two orders is used.
    ASSERT_EQ(tree[1].children.size(), 3u);
    EXPECT_EQ(tree[1].children[0].text, QStringLiteral("missing"));
    // The search goes down into the groups' children and matches on item id; an id present nowhere
    // gives nullptr.
    const RuleTreeNode* n = FindNodeById(QString::number(wrongKind), tree);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text, QStringLiteral("wrong kind"));
    EXPECT_EQ(FindNodeById(QStringLiteral("424242"), tree), nullptr);

    // Empty groups are listed too; a remembered id that is gone is reported.
    ASSERT_TRUE(LoadRuleTree(QStringLiteral("cj"), 77, tree, &found));
    EXPECT_FALSE(found);
    ASSERT_EQ(tree.size(), 2u);
    // Both cj groups are listed though neither holds a rule_c row, and 77 matches no item, so
    // found is false.
    EXPECT_TRUE(tree[0].children.empty() && tree[1].children.empty());
}

// Another program holds the write lock for a moment while the tree is loaded: the move of
// the orphans waits for it (the look-up of the newest group has ended before it writes).
TEST_F(RuleLibraryTest, OrphansMoveWhileAnotherProgramHoldsTheLockForAMoment) {
    const qint64 newest = Group(QStringLiteral("新"), QStringLiteral("key"));
    const qint64 orphan = KeyRule(QStringLiteral("orphan"), QVariant());
    // The other writer opens its own connection to the same file; WaitForFreshHold returns once it
    // holds the lock, so LoadRuleTree starts while the lock is taken.
    mktest::OtherWriter other(db.path());
    other.Repeat({300}, 5000);
    ASSERT_TRUE(other.WaitForFreshHold());
    std::vector<RuleTreeNode> tree;
    QString error;
    // found may be nullptr when the caller does not need it; error receives the failure text shown
    // if the load gives up.
    EXPECT_TRUE(LoadRuleTree(QStringLiteral("key"), 0, tree, nullptr, &error)) << error.toStdString();
    // The other writer is stopped before the checks read the database.
    other.Stop();
    EXPECT_EQ(Scalar(QStringLiteral("select g_id from rule_key where id=:i"), {{QStringLiteral("i"), orphan}}),
              QString::number(newest));
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].children.size(), 1u);
}

TEST_F(RuleLibraryTest, DeleteKeepsGroupsThatHoldItems) {
    const qint64 g = Group(QStringLiteral("g"), QStringLiteral("key"));
    const qint64 empty = Group(QStringLiteral("e"), QStringLiteral("key"));
    const qint64 id = KeyRule(QStringLiteral("r"), g);
    // A group node whose group still holds a rule is refused with GroupNotEmpty, and nothing is
    // removed.
    EXPECT_EQ(DeleteRuleGroup(QStringLiteral("key"), {QString::number(g), QStringLiteral("0")}),
              DeleteResult::GroupNotEmpty);
    // An item node deletes only that rule, leaving rule_key empty while the group stays.
    EXPECT_EQ(DeleteRuleGroup(QStringLiteral("key"), {QString::number(g), QString::number(id)}), DeleteResult::Deleted);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from rule_key")), QStringLiteral("0"));
    // A group with no rules is deleted, and its glist row is gone.
    EXPECT_EQ(DeleteRuleGroup(QStringLiteral("key"), {QString::number(empty), QStringLiteral("0")}),
              DeleteResult::Deleted);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from glist where g_id=:g"), {{QStringLiteral("g"), empty}}),
              QStringLiteral("0"));
    // A group id that is not a number gives Failed.
    EXPECT_EQ(DeleteRuleGroup(QStringLiteral("key"), {QStringLiteral("1 or 1=1"), QStringLiteral("0")}),
              DeleteResult::Failed);
}

TEST_F(RuleLibraryTest, CopyAfterAnUnsavedEditCopiesTheWrittenEdit) {
    const qint64 g = Group(QStringLiteral("g"), QStringLiteral("key"));
    const qint64 a = KeyRule(QStringLiteral("A"), g);
    // RuleTable is an editable view over the kind's table: Locate moves to a row by id, SetValue
    // stages a change and HasPending reports staged changes not yet written.
    RuleTable rules(QStringLiteral("key"));
    ASSERT_TRUE(OpenRuleTable(rules, QStringLiteral("key")));
    ASSERT_TRUE(rules.Locate(a));
    ASSERT_TRUE(rules.SetValue(QStringLiteral("key_title"), QStringLiteral("edited")));
    EXPECT_TRUE(rules.HasPending());
    // The editor writes pending edits before a copy.
    ASSERT_TRUE(rules.Write());
    RuleTreeNode copy;
    ASSERT_TRUE(CopyRuleItem(QStringLiteral("key"), QString::number(a), QStringLiteral("A"), &copy));
    EXPECT_EQ(Scalar(QStringLiteral("select key_title from rule_key where id=:i"), {{QStringLiteral("i"), copy.data.ItemId}}),
              QStringLiteral("edited"));
    // Opening the table again picks up the row the copy inserted, so it can be located by its new
    // id and shows the name A(1).
    ASSERT_TRUE(OpenRuleTable(rules, QStringLiteral("key")));
    ASSERT_TRUE(rules.Locate(copy.data.ItemId.toLongLong()));
    EXPECT_EQ(rules.Value(QStringLiteral("name")).toString(), QStringLiteral("A(1)"));
}

TEST_F(RuleLibraryTest, ApplyAfterADragWritesOnlyTheChangedFields) {
    const qint64 g1 = Group(QStringLiteral("g1"), QStringLiteral("key"));
    const qint64 g2 = Group(QStringLiteral("g2"), QStringLiteral("key"));
    const qint64 a = KeyRule(QStringLiteral("A"), g1);
    RuleTable rules(QStringLiteral("key"));
    ASSERT_TRUE(OpenRuleTable(rules, QStringLiteral("key")));
    ASSERT_TRUE(rules.Locate(a));
    // The value holds CR LF, and the read-back below checks it is stored unchanged.
    ASSERT_TRUE(rules.SetValue(QStringLiteral("mg_title"), QStringLiteral("line1\r\nline2")));
    // Dropped into g2 while the edit is pending, then Apply.
    ASSERT_TRUE(MoveRuleItem(QStringLiteral("key"), QString::number(a), QString::number(g2)));
    // After the write g_id is still g2, so the write sends only the changed mg_title and does not
    // put back the g1 the table loaded.
    ASSERT_TRUE(rules.Write());
    EXPECT_EQ(Scalar(QStringLiteral("select g_id from rule_key where id=:i"), {{QStringLiteral("i"), a}}),
              QString::number(g2));
    EXPECT_EQ(Scalar(QStringLiteral("select mg_title from rule_key where id=:i"), {{QStringLiteral("i"), a}}),
              QStringLiteral("line1\r\nline2"));
    // The table stays on row a after the write.
    EXPECT_EQ(rules.CurrentId(), a);
    // Cancel drops a pending edit.
    ASSERT_TRUE(rules.SetValue(QStringLiteral("mg_title"), QStringLiteral("dropped")));
    // Cancel discards the staged value and the row shows the written one again.
    rules.Cancel();
    EXPECT_FALSE(rules.HasPending());
    EXPECT_EQ(rules.Value(QStringLiteral("mg_title")).toString(), QStringLiteral("line1\r\nline2"));
}

// Finds the first [column] ... [/column] block, the non-greedy match stopping at the first closing
// tag, removes the CR LF that wrap the Base64 lines, decodes the bytes and converts them from GBK;
// "<missing>" marks an absent block, unlike the empty string of an empty one.
QString Block(const QString& text, const QString& column) {
    const QRegularExpression re("\\[" + column + "\\]\r\n([\\s\\S]*?)\r\n\\[/" + column + "\\]");
    const auto m = re.match(text);
    if (!m.hasMatch()) return QStringLiteral("<missing>");
    QString b64 = m.captured(1);
    b64.remove(QStringLiteral("\r\n"));
    return GbkToWide(QByteArray::fromBase64(b64.toLatin1()).toStdString());
}

TEST_F(RuleLibraryTest, ExportWritesBlocksAndLeavesSecretsOutUnlessAsked) {
    // The clock is pinned so the header's generation time is known, and reset after both exports
    // so later code reads the real clock.
    SetClockSource([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)); });
    const qint64 g = Group(QStringLiteral("g"), QStringLiteral("cj"));
    // The text is long enough that its Base64 runs past 76 characters and must wrap over several
    // lines, and it holds Chinese and a CR LF that must come back unchanged.
    const QString longText = QString(120, QLatin1Char('x')) + QStringLiteral("中文\r\n第二行");
    // usessl -1 must export as True, the NULL RLlist as an empty block, and lgcookies is the
    // secret.
    const qint64 id = Exec(QStringLiteral("insert into rule_c (name, g_id, Urllist, lgcookies, usessl, RLlist) "
                                          "values ('采集A', :g, :u, 'sid=secret', -1, NULL)"),
                           {{QStringLiteral("g"), g}, {QStringLiteral("u"), longText}});
    // Without the third argument the export leaves secrets out; with true it puts them in.
    const QString plain = ExportRuleText(QStringLiteral("cj"), QString::number(id));
    const QString full = ExportRuleText(QStringLiteral("cj"), QString::number(id), true);
    SetClockSource(nullptr);

    // The header is the marker, the rule name, the version, the time and a lone "#" line; every
    // line ends with CR LF, the last one included.
    const QStringList lines = plain.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("# MK采集规则文本"));
    EXPECT_EQ(lines[1], QStringLiteral("# 采集规则名称：采集A"));
    EXPECT_EQ(lines[2], QStringLiteral("# 版本号：2.6.2"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("# 生成时间：2024")));
    EXPECT_EQ(lines[4], QStringLiteral("#"));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("\r\n")));
    // The id column is never exported.
    EXPECT_FALSE(plain.contains(QStringLiteral("[id]")));

    // Block names are the column names in lower case, so Urllist is read back as urllist, and the
    // wrapped long text joins back whole.
    EXPECT_EQ(Block(plain, "urllist"), longText);
    EXPECT_EQ(Block(plain, "name"), QStringLiteral("采集A"));
    EXPECT_EQ(Block(plain, "g_id"), QString::number(g));
    // Yes/no columns are written as True for -1 and False for 0; compresspage was not set in the
    // insert and comes out False.
    EXPECT_EQ(Block(plain, "usessl"), QStringLiteral("True"));
    EXPECT_EQ(Block(plain, "compresspage"), QStringLiteral("False"));
    // NULL and a left-out secret both give an empty block; the full export carries the cookie
    // value.
    EXPECT_EQ(Block(plain, "rllist"), QString());
    EXPECT_EQ(Block(plain, "lgcookies"), QString());
    EXPECT_EQ(Block(full, "lgcookies"), QStringLiteral("sid=secret"));
    // Base64 lines are at most 76 characters.
    for (const QString& l : lines) EXPECT_LE(l.size(), 76) << l.toStdString();

    // An unknown id and an unknown kind both give an empty text instead of an error.
    EXPECT_TRUE(ExportRuleText(QStringLiteral("cj"), QStringLiteral("99999")).isEmpty());
    EXPECT_TRUE(ExportRuleText(QStringLiteral("plan"), QString::number(id)).isEmpty());
}

TEST_F(RuleLibraryTest, SecretsOfPostingRulesStayOutToo) {
    const qint64 id = Exec(QStringLiteral("insert into rule_post (name, postcookies, userlist, FTPuser, FTPpsw, ftpproxyuser, ftpproxypwd, URLpost) "
                                          "values ('p', 'c=1', 'u|pw', 'fu', 'ftp', 'pu', 'fp', 'http://x/')"));
    const QString text = ExportRuleText(QStringLiteral("post"), QString::number(id));
    EXPECT_TRUE(text.startsWith(QStringLiteral("# MK发布规则文本")));
    // Every posting secret is an empty block in a plain export, while the ordinary URLpost column
    // keeps its value.
    for (const char* c : {"postcookies", "userlist", "ftpuser", "ftppsw", "ftpproxyuser", "ftpproxypwd"}) EXPECT_EQ(Block(text, c), QString()) << c;
    EXPECT_EQ(Block(text, "urlpost"), QStringLiteral("http://x/"));
}

}  // namespace
