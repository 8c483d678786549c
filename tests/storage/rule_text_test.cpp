// Rule texts: the export byte for byte against a golden file, and the import table
// (new, overwrite, another kind's text, missing columns, secrets, hostile texts that
// must leave the database exactly as it was).
#include "fixtures/other_writer.h"
#include "fixtures/test_db.h"
#include "platform/clock.h"
#include "storage/convert24.h"
#include "storage/rule_library.h"
#include "storage/rule_text.h"
#include "storage/upgrade.h"
#include "text/codec.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Pins the clock for each test so exports carry a known time, and TearDown restores the real clock
// so the fixed time does not reach later tests.
class RuleTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        SetClockSource([] { return QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)); });
    }
    void TearDown() override { SetClockSource(nullptr); }

    // Every row of a table as text, for "nothing changed" checks.
    QString Dump(const QString& table) {
        // Reads through the raw connection rather than the library; NULL is written as "<null>" so
        // it differs from an empty value, and ordering by id makes two dumps of unchanged rows
        // equal.
        QSqlQuery q(db.dm().Conn);
        EXPECT_TRUE(q.exec("select * from " + table + " order by id"));
        QString out;
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i)
                out += (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString()) + "|";
            out += "\n";
        }
        return out;
    }
    // The table and column names are joined into the statement text while the id is bound; a
    // missing row records a failure and returns an invalid QVariant.
    QVariant Cell(const QString& table, qint64 id, const QString& col) {
        QSqlQuery q(db.dm().Conn);
        q.prepare("select " + col + " from " + table + " where id=?");
        q.bindValue(0, id);
        EXPECT_TRUE(q.exec() && q.next());
        return q.value(0);
    }
    // Builds one block as the export writes it: the value is converted to GBK, encoded with
    // EncodeRuleBase64, and framed by [col] and [/col] with CR LF after each part.
    static QString Block(const QString& col, const QString& value) {
        return "[" + col + "]\r\n" + EncodeRuleBase64(QByteArray::fromStdString(WideToGbk(value))) + "\r\n[/" + col +
               "]\r\n";
    }
    // Builds a minimal key text: the marker line, a lone "#" line, the name block and then the
    // given blocks, with no version line.
    static QString KeyText(const QString& name, const QString& extra) {
        return QStringLiteral("# MK中间规则文本\r\n#\r\n") + Block(QStringLiteral("name"), name) + extra;
    }

    mktest::TestDb db;
};

// Golden files: golden_key_rule.txt by hand, the others from make_golden_rules.py (same rows).
TEST_F(RuleTextTest, ExportsMatchGoldenBytes) {
    struct Case {
        const char* kind;
        const char* table;
        QVariantMap row;
    };
    // The rows mix NULL, empty strings, CR LF, a value long enough to wrap, -1 yes/no values,
    // reals and plain integers, so the golden bytes fix how each kind of value is written.
    const std::vector<Case> cases = {
        {"key",
         "rule_key",
         {{"name", QStringLiteral("中间规则A")}, {"g_id", 7}, {"key_title", QStringLiteral("关键词一\r\n关键词二")},
          {"key_content", QVariant()}, {"mg_title", QString()}, {"mg_content", "x"},
          {"synword", QStringLiteral("旧词=新词\r\n") + QString("abcdefghij").repeated(8) + QStringLiteral("=长词")},
          {"usenum", 0}, {"psortlevel", 3}, {"imgmark", -1}, {"imgmarkfilename", "/tmp/logo.png"},
          {"imgwz", QVariant()}, {"imgalpha", 128}, {"logow", 1.5}, {"logoh", 2.0}}},
        {"cj",
         "rule_c",
         {{"name", QStringLiteral("采集规则C")}, {"g_id", 3},
          {"Urllist", QStringLiteral("http://s/列表.html\r\nhttp://s/2.html")}, {"lgcookies", "sid=1"}, {"usessl", 0},
          {"spcodevalid", 0}, {"charset", 2}}},
        {"post",
         "rule_post",
         {{"name", QStringLiteral("发布规则P")}, {"g_id", 4}, {"URLpost", QStringLiteral("http://t/post.php?a=1&b=中")},
          {"isreply", -1}, {"postcookies", "c=1"}, {"FTPpsw", "pw"}, {"codepage", 936}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QString error;
        // insert returns the new row's id and fills error when it gives a value that is not
        // positive.
        const qint64 id = db.insert(c.table, c.row, &error);
        ASSERT_GT(id, 0) << error.toStdString();
        // MK_SOURCE_DIR points the test at the source tree, and the kind picks the file
        // golden_<kind>_rule.txt.
        QFile golden(QStringLiteral(MK_SOURCE_DIR "/tests/storage/fixtures/golden_%1_rule.txt").arg(c.kind));
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
        const std::string expected = golden.readAll().toStdString();
        // The export is converted to GBK bytes before the compare, so encoding, CR LF, Base64
        // wrapping and the pinned time in the header must all match byte for byte.
        EXPECT_EQ(WideToGbk(ExportRuleText(c.kind, QString::number(id))), expected);
    }
}

TEST_F(RuleTextTest, CollectionAndPostingExportsFollowTableOrderAndLeaveSecretsOut) {
    struct Case {
        const char* kind;
        const char* table;
        QVariantMap row;
        QStringList secrets;
    };
    const std::vector<Case> cases = {
        {"cj", "rule_c", {{"name", "c"}, {"lgcookies", "sid=1"}, {"usessl", -1}}, {"lgcookies"}},
        {"post",
         "rule_post",
         {{"name", "p"}, {"postcookies", "a"}, {"userlist", "u"}, {"FTPuser", "fu"}, {"FTPpsw", "fp"},
          {"ftpproxyuser", "pu"}, {"ftpproxypwd", "pp"}},
         {"postcookies", "userlist", "ftpuser", "ftppsw", "ftpproxyuser", "ftpproxypwd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const qint64 id = db.insert(c.table, c.row);
        const QString plain = ExportRuleText(c.kind, QString::number(id));
        const QString full = ExportRuleText(c.kind, QString::number(id), true);
        // Blocks in the table's column order, all but id.
        const QSqlRecord rec = db.dm().Conn.record(c.table);
        qsizetype pos = 0;
        for (int i = 1; i < rec.count(); ++i) {
            const qsizetype at = plain.indexOf("\r\n[" + rec.fieldName(i).toLower() + "]\r\n");
            EXPECT_GT(at, pos) << rec.fieldName(i).toStdString();
            pos = at;
        }
        EXPECT_FALSE(plain.contains(QStringLiteral("[id]")));
        // A left-out secret is an empty block in the plain export and a filled one in the full
        // export.
        for (const QString& s : c.secrets) {
            EXPECT_TRUE(plain.contains("[" + s + "]\r\n\r\n[/" + s + "]")) << s.toStdString();
            EXPECT_FALSE(full.contains("[" + s + "]\r\n\r\n[/" + s + "]")) << s.toStdString();
        }
    }
}

TEST_F(RuleTextTest, ImportTable) {
    const QString kt = QStringLiteral("key_title");
    struct Case {
        const char* what;
        const char* kind;
        QString text;
        bool overwrite;
        RuleTextStatus status;
        QString faultWord;  // in the message when refused
    };
    // A valid key text; given to the cj kind it must be refused, with the message naming the
    // marker that kind expects.
    const QString good = KeyText(QStringLiteral("规则B"), Block(kt, QStringLiteral("新词")));
    // Integers refuse letters and values past their range, yes/no refuses "Yes", reals need a dot,
    // imgmarkfilename must be under 256 characters, byte columns stop at 255 and names may not
    // hold brackets; 25 MiB of text grows by a third in Base64, passing the 32 MB limit; a
    // lower-case marker after junk lines is still found.
    const std::vector<Case> cases = {
        {"empty", "key", QString(), false, RuleTextStatus::Empty, {}},
        {"another kind's text", "cj", good, false, RuleTextStatus::Invalid, QStringLiteral("MK采集规则文本")},
        {"marker missing", "key", Block(QStringLiteral("name"), "x"), false, RuleTextStatus::Invalid,
         QStringLiteral("标记")},
        {"name missing", "key", QStringLiteral("# MK中间规则文本\r\n"), false, RuleTextStatus::Invalid,
         QStringLiteral("name")},
        {"bad base64", "key", KeyText("x", QStringLiteral("[key_title]\r\n@@@\r\n[/key_title]")), false,
         RuleTextStatus::Invalid, QStringLiteral("key_title")},
        {"integer", "key", KeyText("x", Block("usenum", "12a")), false, RuleTextStatus::Invalid,
         QStringLiteral("usenum")},
        {"integer overflow", "key", KeyText("x", Block("usenum", "99999999999")), false, RuleTextStatus::Invalid,
         QStringLiteral("usenum")},
        {"yes/no", "key", KeyText("x", Block("imgmark", "Yes")), false, RuleTextStatus::Invalid,
         QStringLiteral("imgmark")},
        {"real", "key", KeyText("x", Block("logow", "1,5")), false, RuleTextStatus::Invalid, QStringLiteral("logow")},
        {"too wide", "key", KeyText("x", Block("imgmarkfilename", QString(256, 'a'))), false, RuleTextStatus::Invalid,
         QStringLiteral("imgmarkfilename")},
        {"byte", "cj",
         QStringLiteral("# MK采集规则文本\r\n# 版本号：2.6.2\r\n") + Block("name", "c") + Block("spcodevalid", "256"),
         false, RuleTextStatus::Invalid, QStringLiteral("spcodevalid")},
        {"bad name", "key", KeyText("a[b]", QString()), false, RuleTextStatus::Invalid, QStringLiteral("name")},
        {"over 32 MB", "key", KeyText("x", Block("synword", QString(25 * 1024 * 1024, 'a'))), false,
         RuleTextStatus::Invalid, QStringLiteral("32MB")},
        {"yes/no written as a word other than True or False", "cj",
         QStringLiteral("# MK采集规则文本\r\n") + Block("name", "c") + Block("autolist", "Yes"), false,
         RuleTextStatus::Invalid, QStringLiteral("autolist")},
        {"lower-case marker after junk lines", "key",
         QStringLiteral("junk\r\nmore\r\n# mk中间规则文本\r\n") + Block("name", "y") + Block("imgmark", "-1"), false,
         RuleTextStatus::Ok, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both tables are dumped before each case, so a refused text can be shown to change
        // nothing.
        const QString before = Dump(QStringLiteral("rule_key")) + Dump(QStringLiteral("rule_c"));
        const ParsedRuleText p = ParseRuleText(c.kind, c.text);
        EXPECT_EQ(p.status, c.status);
        if (c.status == RuleTextStatus::Invalid) {
            EXPECT_TRUE(p.message.startsWith(QStringLiteral("无效的规则文本"))) << p.message.toStdString();
            EXPECT_TRUE(p.message.contains(c.faultWord)) << p.message.toStdString();
            QString error;
            // Writing a refused parse must fail and leave both tables exactly as they were, with
            // no partial row or update.
            EXPECT_FALSE(WriteImportedRule(c.kind, p, false, QStringLiteral("n"), QStringLiteral("1"), nullptr, &error));
            EXPECT_EQ(Dump(QStringLiteral("rule_key")) + Dump(QStringLiteral("rule_c")), before);
        }
    }
}

TEST_F(RuleTextTest, NewOverwriteAndDefaultsForMissingColumns) {
    // A text lacking key_content and usenum: a new row gets the defaults.
    // A byte column takes 0..255.
    const ParsedRuleText byteOk = ParseRuleText(
        "cj", QStringLiteral("# MK采集规则文本\r\n# 版本号：2.6.2\r\n") + Block("name", "c") + Block("spcodevalid", "255"));
    ASSERT_EQ(byteOk.status, RuleTextStatus::Ok) << byteOk.message.toStdString();
    EXPECT_EQ(byteOk.values.size(), 1);

    // The name is padded with spaces to test trimming; the text's g_id 999 must lose to the target
    // group, and the unknown block is dropped without refusing the text.
    const QString text = KeyText(QStringLiteral(" 规则B "), Block(QStringLiteral("key_title"), QStringLiteral("a\r\nb")) +
                                                              Block("imgmark", "True") + Block("logow", "2.5") +
                                                              Block("g_id", "999") + Block("unknown", "z"));
    const ParsedRuleText p = ParseRuleText(QStringLiteral("key"), text);
    ASSERT_EQ(p.status, RuleTextStatus::Ok) << p.message.toStdString();
    EXPECT_EQ(p.name, QStringLiteral("规则B"));
    qint64 id = 0;
    QString error;
    // The arguments are the kind, the parsed text, the overwrite flag, the name to use, the target
    // group id, and outputs for the row id and the error.
    ASSERT_TRUE(WriteImportedRule("key", p, false, p.name, "5", &id, &error)) << error.toStdString();
    EXPECT_EQ(Cell("rule_key", id, "g_id").toInt(), 5);  // the target group, not the text's
    EXPECT_EQ(Cell("rule_key", id, "key_title").toString(), QStringLiteral("a\r\nb"));
    // Columns the text lacks get their defaults on a new row: an empty key_content, usenum 0 and
    // psortlevel 1.
    EXPECT_EQ(Cell("rule_key", id, "key_content").toString(), QString());
    EXPECT_EQ(Cell("rule_key", id, "usenum").toInt(), 0);
    EXPECT_EQ(Cell("rule_key", id, "psortlevel").toInt(), 1);
    // The yes/no word True is stored as -1.
    EXPECT_EQ(Cell("rule_key", id, "imgmark").toInt(), -1);
    EXPECT_DOUBLE_EQ(Cell("rule_key", id, "logow").toDouble(), 2.5);
    EXPECT_TRUE(RuleNameExists("rule_key", QStringLiteral("规则B")));
    // The name is compared as an exact value, so a quoted string shaped like SQL matches no row.
    EXPECT_FALSE(RuleNameExists("rule_key", QStringLiteral("规则' or '1'='1")));

    // Overwrite keeps the group and columns without a block; No gives a new unique name.
    const ParsedRuleText p2 =
        ParseRuleText("key", KeyText(QStringLiteral("规则B"), Block("usenum", "42") + Block("key_title", "")));
    ASSERT_EQ(p2.status, RuleTextStatus::Ok);
    qint64 id2 = 0;
    // Overwrite finds the row named 规则B and updates it: usenum becomes 42, g_id stays 5 despite
    // the target 9, and the empty key_title block leaves the stored value as it was.
    ASSERT_TRUE(WriteImportedRule("key", p2, true, p2.name, "9", &id2, &error)) << error.toStdString();
    EXPECT_EQ(id2, id);
    EXPECT_EQ(Cell("rule_key", id, "usenum").toInt(), 42);
    EXPECT_EQ(Cell("rule_key", id, "g_id").toInt(), 5);
    EXPECT_EQ(Cell("rule_key", id, "key_title").toString(), QStringLiteral("a\r\nb"));
    // Declining the overwrite means taking a unique name and writing a new row, which carries the
    // text's values.
    const QString unique = UniqueItemName("rule_key", p2.name, "name");
    EXPECT_EQ(unique, QStringLiteral("规则B(1)"));
    ASSERT_TRUE(WriteImportedRule("key", p2, false, unique, "9", &id2, &error));
    EXPECT_NE(id2, id);
    EXPECT_EQ(Cell("rule_key", id2, "usenum").toInt(), 42);
}

// An import that overwrites a rule looks its row up and then writes it: while another
// program holds the write lock for a moment, it waits instead of failing.
TEST_F(RuleTextTest, OverwriteWaitsForALockAnotherProgramHoldsForAMoment) {
    const ParsedRuleText p = ParseRuleText("key", KeyText(QStringLiteral("规则C"), Block("usenum", "1")));
    ASSERT_EQ(p.status, RuleTextStatus::Ok);
    qint64 id = 0;
    QString error;
    ASSERT_TRUE(WriteImportedRule("key", p, false, p.name, "1", &id, &error)) << error.toStdString();
    const ParsedRuleText p2 = ParseRuleText("key", KeyText(QStringLiteral("规则C"), Block("usenum", "7")));
    ASSERT_EQ(p2.status, RuleTextStatus::Ok);
    mktest::OtherWriter other(db.path());
    // The other writer takes the write lock, and WaitForFreshHold returns once it holds it.
    other.Repeat({300}, 5000);
    ASSERT_TRUE(other.WaitForFreshHold());
    qint64 id2 = 0;
    // The overwrite first finds the row by name and then updates it; it must wait for the lock,
    // succeed and report the same id.
    EXPECT_TRUE(WriteImportedRule("key", p2, true, p2.name, "1", &id2, &error)) << error.toStdString();
    other.Stop();
    EXPECT_EQ(id2, id);
    EXPECT_EQ(Cell("rule_key", id, "usenum").toInt(), 7);
}

TEST_F(RuleTextTest, SecretsRoundTripAndBlanksNeverOverwriteStoredSecrets) {
    const qint64 id = db.insert("rule_post", {{"name", "p"}, {"postcookies", "c=1"}, {"FTPpsw", "pw"}, {"URLpost", "http://a/"}});
    const QString withoutSecrets = ExportRuleText("post", QString::number(id));
    const QString withSecrets = ExportRuleText("post", QString::number(id), true);
    // With the source row gone, the target is the only row named p, so an overwrite by name hits
    // it.
    db.dm().Conn.exec("delete from rule_post");
    const qint64 target = db.insert("rule_post", {{"name", "p"}, {"postcookies", "stored"}, {"FTPpsw", "keep"}});

    // Secrets off: the blank blocks leave the stored secrets alone.
    ParsedRuleText p = ParseRuleText("post", withoutSecrets);
    ASSERT_EQ(p.status, RuleTextStatus::Ok) << p.message.toStdString();
    QString error;
    // The id output may be nullptr when the caller does not need it.
    ASSERT_TRUE(WriteImportedRule("post", p, true, p.name, "1", nullptr, &error)) << error.toStdString();
    // The empty secret blocks of the plain export leave the stored secrets alone while the
    // ordinary URLpost column is written.
    EXPECT_EQ(Cell("rule_post", target, "postcookies").toString(), "stored");
    EXPECT_EQ(Cell("rule_post", target, "FTPpsw").toString(), "keep");
    EXPECT_EQ(Cell("rule_post", target, "URLpost").toString(), "http://a/");

    // Blocks holding only blanks or line breaks leave every stored secret alone; a blank
    // value of an ordinary column is still written.
    const QString blanks = QStringLiteral("# MK发布规则文本\r\n") + Block("name", "p") + Block("postcookies", "  ") +
                           Block("ftppsw", "\r\n") + Block("userlist", " \t ") + Block("ftpuser", " ") +
                           Block("ftpproxyuser", " ") + Block("ftpproxypwd", "\r\n") + Block("urlpost", "  ");
    // Every secret column gets a stored value, so each of the six can be shown to be kept.
    db.dm().Conn.exec("update rule_post set userlist='u=p', FTPuser='fu', ftpproxyuser='pu', ftpproxypwd='pp'");
    p = ParseRuleText("post", blanks);
    ASSERT_EQ(p.status, RuleTextStatus::Ok) << p.message.toStdString();
    // Each secret block holds only spaces, a tab or a line break, which count as no value for a
    // secret.
    ASSERT_TRUE(WriteImportedRule("post", p, true, p.name, "1", nullptr, &error)) << error.toStdString();
    EXPECT_EQ(Cell("rule_post", target, "postcookies").toString(), "stored");
    EXPECT_EQ(Cell("rule_post", target, "FTPpsw").toString(), "keep");
    EXPECT_EQ(Cell("rule_post", target, "userlist").toString(), "u=p");
    EXPECT_EQ(Cell("rule_post", target, "FTPuser").toString(), "fu");
    EXPECT_EQ(Cell("rule_post", target, "ftpproxyuser").toString(), "pu");
    EXPECT_EQ(Cell("rule_post", target, "ftpproxypwd").toString(), "pp");
    // The same two spaces in an ordinary column are written as they are.
    EXPECT_EQ(Cell("rule_post", target, "URLpost").toString(), "  ");

    // Secrets on: they come across.
    p = ParseRuleText("post", withSecrets);
    ASSERT_EQ(p.status, RuleTextStatus::Ok);
    // With secrets in the text, the stored values are replaced.
    ASSERT_TRUE(WriteImportedRule("post", p, true, p.name, "1", nullptr, &error));
    EXPECT_EQ(Cell("rule_post", target, "postcookies").toString(), "c=1");
    EXPECT_EQ(Cell("rule_post", target, "FTPpsw").toString(), "pw");
}

// Texts written by older versions hold autolist as True/False or as a number; both
// import, and the export writes it like every other yes/no column.
TEST_F(RuleTextTest, AutolistIsAYesNoColumnInBothDirections) {
    const struct {
        const char* text;
        int stored;
    } cases[] = {{"True", -1}, {"false", 0}, {"-1", -1}, {"0", 0}, {"1", -1}, {" 2 ", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The version line names an older version than the current one.
        const ParsedRuleText p = ParseRuleText(
            "cj", QStringLiteral("# MK采集规则文本\r\n# 版本号：2.4.5\r\n") + Block("name", "old") +
                      Block("autolist", c.text) + Block("usessl", "True"));
        ASSERT_EQ(p.status, RuleTextStatus::Ok) << p.message.toStdString();
        qint64 id = 0;
        QString error;
        // Each case inserts a rule named "old", so a unique name keeps the new rows apart.
        ASSERT_TRUE(WriteImportedRule("cj", p, false, UniqueItemName("rule_c", p.name, "name"), "1", &id, &error))
            << error.toStdString();
        EXPECT_EQ(Cell("rule_c", id, "autolist").toInt(), c.stored);
        EXPECT_EQ(Cell("rule_c", id, "usessl").toInt(), -1);
        const QString exported = ExportRuleText("cj", QString::number(id));
        // Whatever form was imported, the export writes the stored value as True or False.
        EXPECT_TRUE(exported.contains(Block("autolist", c.stored ? "True" : "False"))) << exported.toStdString();
    }
}

// The limit counts the text's bytes: a 20 MB text (ASCII, as Base64 blocks are) imports.
TEST_F(RuleTextTest, TwentyMegabyteTextImports) {
    // 15 MiB of ASCII becomes 20 MiB of Base64, and the CR LF wrapping takes the text past 20 MiB,
    // yet it stays below the 32 MB limit.
    const QString big(15 * 1024 * 1024, 'a');
    const QString text = KeyText(QStringLiteral("大规则"), Block("synword", big));
    ASSERT_GT(text.size(), 20 * 1024 * 1024);
    const ParsedRuleText p = ParseRuleText("key", text);
    ASSERT_EQ(p.status, RuleTextStatus::Ok) << p.message.toStdString();
    qint64 id = 0;
    QString error;
    ASSERT_TRUE(WriteImportedRule("key", p, false, p.name, "1", &id, &error)) << error.toStdString();
    // The whole value is stored, with no truncation.
    EXPECT_EQ(Cell("rule_key", id, "synword").toString().size(), big.size());
}

TEST_F(RuleTextTest, ExportThenImportGivesEqualColumns) {
    const qint64 id = db.insert("rule_c", {{"name", QStringLiteral("采集'\"规则")}, {"g_id", 3}, {"usessl", -1},
                                           {"Urllist", QStringLiteral("http://a/\r\n中文")}});
    // Exported with secrets so every column, the secret one included, travels in the text.
    const ParsedRuleText p = ParseRuleText("cj", ExportRuleText("cj", QString::number(id), true));
    ASSERT_EQ(p.status, RuleTextStatus::Ok) << p.message.toStdString();
    qint64 copy = 0;
    QString error;
    ASSERT_TRUE(WriteImportedRule("cj", p, false, UniqueItemName("rule_c", p.name, "name"), "3", &copy, &error))
        << error.toStdString();
    const QSqlRecord rec = db.dm().Conn.record("rule_c");
    // Starting at 1 skips id; every column but name must come back equal, while the name gains the
    // (1) suffix of the unique-name rule.
    for (int i = 1; i < rec.count(); ++i) {
        const QString col = rec.fieldName(i);
        if (col.toLower() == u"name") continue;
        EXPECT_EQ(Cell("rule_c", copy, col).toString(), Cell("rule_c", id, col).toString()) << col.toStdString();
    }
    EXPECT_EQ(Cell("rule_c", copy, "name").toString(), QStringLiteral("采集'\"规则(1)"));
}

// A rule name may hold the header's own words: the version comes from the header's
// version line only, so a current text is never taken for an old one and converted.
TEST_F(RuleTextTest, NamesHoldingAVersionLineRoundTripForEveryKind) {
    // The name holds a version line of an older version, which must not be read as the text's
    // version.
    const QString name = QStringLiteral("规则 # 版本号：2.3 # 旧");
    struct Case {
        const char* kind;
        const char* table;
        QVariantMap row;
    };
    // Each row fills columns particular to its kind, so any change made on import shows in the
    // column compare below.
    const std::vector<Case> cases = {
        {"cj",
         "rule_c",
         {{"name", name}, {"g_id", 3}, {"pagesitem", QStringLiteral("<@内容页@>正文<@/内容页@>")}, {"spfrompage", ""},
          {"subpageflag", 1}, {"userparaflag", QStringLiteral("<@正文@>1,0,1,0<@/正文@>")}, {"usessl", -1}}},
        {"key", "rule_key", {{"name", name}, {"g_id", 3}, {"key_title", QStringLiteral("词")}, {"imgmark", -1}}},
        {"post",
         "rule_post",
         {{"name", name}, {"g_id", 3}, {"paralist", QStringLiteral("subject\r\nmessage")},
          {"para1", QStringLiteral("fid=3")}, {"replyfield", QStringLiteral("正文")}, {"paralistvalue", ""},
          {"isreply", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QString error;
        const qint64 id = db.insert(c.table, c.row, &error);
        ASSERT_GT(id, 0) << error.toStdString();
        const QString text = ExportRuleText(c.kind, QString::number(id), true);
        // The header carries the current schema version.
        ASSERT_TRUE(text.contains("# 版本号：" + CurrentSchemaVersion));
        const ParsedRuleText p = ParseRuleText(c.kind, text);
        ASSERT_EQ(p.status, RuleTextStatus::Ok) << p.message.toStdString();
        // The name comes back whole, its header-like words included.
        EXPECT_EQ(p.name, name);
        qint64 copy = 0;
        ASSERT_TRUE(WriteImportedRule(c.kind, p, false, UniqueItemName(c.table, p.name, "name"), "3", &copy, &error))
            << error.toStdString();
        const QSqlRecord rec = db.dm().Conn.record(c.table);
        // Every column but id and name must come back equal to the source row.
        for (int i = 1; i < rec.count(); ++i) {
            const QString col = rec.fieldName(i);
            if (col.toLower() == u"name") continue;
            EXPECT_EQ(Cell(c.table, copy, col).toString(), Cell(c.table, id, col).toString()) << col.toStdString();
        }
    }
}

}  // namespace
