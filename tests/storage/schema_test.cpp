#include "fixtures/test_db.h"
#include "storage/dm.h"
#include "storage/schema_script.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QStringList Columns(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("pragma table_info(" + table + ")"));
    QStringList names;
    while (q.next()) names << q.value(1).toString();
    return names;
}

unsigned FileMode(const QString& path) {
    struct stat st {};
    // A failed stat returns 0, so a missing file fails the 0600 checks.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    // Keeps only the nine permission bits, dropping the file type and the setuid, setgid and
    // sticky bits.
    return st.st_mode & 0777;
}

// Copying a rule copies every column from the third one on, and exported rule texts
// follow the column order, so the order is part of the file format.
TEST(Schema, TablesHoldEveryColumnInOrder) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const QSqlDatabase& c = db.dm().Conn;
    const QString base = "id softver productver lockpwd Trojancode userAgent acceptlan delaytime trymax readtimeout "
                         "isproxy proxyURL proxyport proxyuser proxypwd proxyget isloginrun ismini isauto autoupdate "
                         "recplansel reccj recmg recpost recplan transrule transrule2 transruleyd istrimrule";
    const QString plan = "id name g_id sn rulecj rulemg rulepost plandelay dayaction postnum istime autotime chkmode "
                         "selfchk postsort forcepost prename filepath ymdir deldownfile delerrfile keepfilename";
    const QString rule_c =
        "id name g_id Urllist RLlist RLlisttitle Urlfile ljxzlw urlattr sort getall getnum len_t lentl Compresspage "
        "charset accessdelay isurlencode cachecontrol usegetpost usessl URLlogin lgcookies down filetype filedownurl "
        "filedownsign userparaname userpararule userparaflag pagesname pagesitem pagesrule pagesurl spfrompage "
        "subpageflag subpagepost subpageRL2 subpageurl2 RLpage RLpageurl URLpage subpagestart subpageend subpagestep "
        "subpagemax subpagecode subpageendcode spcodevalid spendcodevalid zhengliname zhengliitem testurl autolist "
        "Urlautolist autoliststart autolistend autostep";
    const QString rule_key = "id name g_id key_title key_content mg_title mg_content synword usenum psortlevel imgmark "
                             "imgmarkfilename imgwz imgalpha logow logoh";
    const QString rule_post =
        "id name g_id URLchk URLpost URLreply isreply replyfield accountmod ptitle pcontent psurl pfiles puser ppsw "
        "userlist para1 paralist paralistvalue Len_t_s Len_t_l Len_c_s len_c_l iscut codepage TransLang TransParas "
        "transmod isubb iscrlf isloginpost postcookies postokcode postaddurl postreferer FTP FTPserver FTPuser FTPpsw "
        "FTPport FTPpasv ftpisproxy ftpproxyURL ftpproxyport ftpproxyuser ftpproxypwd ftpdelay pathfile URLfile ymupdir";
    const QString list = "id planid cid listlink title link litpic paras posttime chkflag actionflag postflag errflag";
    const QString glist = "g_id g_name g_type";
    const std::pair<const char*, QString> tables[] = {{"base", base},         {"glist", glist},
                                                      {"plan", plan},         {"rule_c", rule_c},
                                                      {"rule_key", rule_key}, {"rule_post", rule_post},
                                                      {"list", list}};
    // Each expected string is split on single spaces, so a list must have exactly one space
    // between names and none at either end, or an empty name enters the comparison.
    for (const auto& [table, cols] : tables)
        EXPECT_EQ(Columns(c, table), cols.split(' ')) << table;
}

// A row inserted with nothing but its name gets the defaults of the schema.
TEST(Schema, NewRowsGetTheirDefaults) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const QString crlf = "\r\n";
    struct Case { const char* table; const char* column; QVariant want; };
    const Case cases[] = {
        {"plan", "dayaction", 0}, {"plan", "postnum", 0}, {"plan", "delerrfile", -1}, {"plan", "keepfilename", 0},
        {"plan", "istime", 0},
        {"rule_c", "ljxzlw", "mailto:" + crlf + "javascript:"},
        {"rule_c", "userparaname", QString("缩略图") + crlf + "标题" + crlf + "正文" + crlf + "文章网址"},
        {"rule_c", "Compresspage", 0}, {"rule_c", "charset", 0}, {"rule_c", "accessdelay", 0},
        {"rule_c", "isurlencode", -1}, {"rule_c", "cachecontrol", 0}, {"rule_c", "usegetpost", 0},
        {"rule_c", "usessl", -1}, {"rule_c", "spfrompage", ""}, {"rule_c", "subpagemax", 500},
        {"rule_c", "spcodevalid", 1}, {"rule_c", "spendcodevalid", 0}, {"rule_c", "testurl", ""},
        {"rule_key", "usenum", 0}, {"rule_key", "psortlevel", 1},
        {"rule_post", "replyfield", ""}, {"rule_post", "accountmod", 0}, {"rule_post", "iscut", 0},
        {"rule_post", "transmod", 0}, {"rule_post", "postreferer", ""}, {"rule_post", "ftpisproxy", 0},
        {"rule_post", "ftpproxyURL", ""}, {"rule_post", "ftpproxyport", 80}, {"rule_post", "ftpproxyuser", ""},
        {"rule_post", "ftpproxypwd", ""}, {"rule_post", "ftpdelay", 0}, {"rule_post", "paralistvalue", ""},
    };
    // Only name is given, so every other column takes its schema default; each table then holds
    // exactly one row, which the select below reads without a where clause.
    for (const char* t : {"plan", "rule_c", "rule_key", "rule_post"}) {
        mk::AdHocQuery ins;
        ins.SetSql(QString("insert into %1(name) values(:n)").arg(t));
        ins.Bind("n", "r");
        ASSERT_TRUE(ins.Exec()) << ins.LastError().toStdString();
    }
    for (const Case& c : cases) {
        mk::AdHocQuery q;
        q.SetSql(QString("select %1 from %2").arg(c.column, c.table));
        ASSERT_TRUE(q.Open()) << q.LastError().toStdString();
        // Both sides are compared as text, so 0 matches an integer 0 column, and an expected ""
        // also passes when the column is NULL.
        EXPECT_EQ(q.Field(c.column).toString(), c.want.toString()) << c.table << "." << c.column;
    }
    mk::AdHocQuery l;
    l.SetSql("insert into list(title) values('t')");
    ASSERT_TRUE(l.Exec());
    l.SetSql("select * from list");
    ASSERT_TRUE(l.Open());
    // listlink and paras are not in the insert, so these checks cover their defaults too; the
    // second arguments -1 and 9 are chosen to differ from the expected 0.
    EXPECT_EQ(l.FieldInt("cid", -1), 0);
    EXPECT_FALSE(l.FieldIsNull("listlink"));
    EXPECT_FALSE(l.FieldIsNull("paras"));
    EXPECT_EQ(l.FieldInt("postflag", 9), 0);
}

TEST(Schema, ListKeepsDuplicatesAndComparesWithoutCase) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    mk::AdHocQuery q;
    q.SetSql("insert into list(planid,title,link) values(1,:t,:l)");
    q.Bind("t", "Hello World");
    q.Bind("l", "http://Site/A");
    ASSERT_TRUE(q.Exec());
    // Executing the same bound statement again stores a second identical row, so no unique
    // constraint guards link.
    ASSERT_TRUE(q.Exec()) << "a second row with the same link is stored";
    // the duplicate checks of the list run
    for (const char* cond : {"link =:link ", "title=:title ", "link =:link and title=:title "}) {
        mk::AdHocQuery c;
        // The condition texts, top 1 included, must be accepted by Open on SQLite; RecordCount
        // stays 1 because of top 1 even though two rows match.
        c.SetSql(QString("select top 1 * from list where planid=1 and ") + cond);
        if (QString(cond).contains(":link")) c.Bind("link", "HTTP://site/a");
        if (QString(cond).contains(":title")) c.Bind("title", "hello world");
        ASSERT_TRUE(c.Open()) << c.LastError().toStdString();
        EXPECT_EQ(c.RecordCount(), 1) << cond;
    }
    // and the index is used for them
    QSqlQuery plan(db.dm().Conn);
    ASSERT_TRUE(plan.exec("explain query plan select * from list where link = 'x' limit 1"));
    ASSERT_TRUE(plan.next());
    // Field 3 of an explain query plan row is the detail text, which names the index when SQLite
    // searches with it.
    EXPECT_TRUE(plan.value(3).toString().contains("list_link_idx")) << plan.value(3).toString().toStdString();
}

TEST(Schema, CreatedFileIsPrivateAndNeverOverwritten) {
    mktest::TempDir dir;
    const QString path = dir.file("mk.mdb");
    QString err;
    ASSERT_TRUE(mk::CreateDatabaseFromScript(MK_SCHEMA_SQL, path, &err)) << err.toStdString();
    EXPECT_EQ(FileMode(path), 0600u);
    const qint64 size = QFileInfo(path).size();
    // A second call on an existing path must fail and leave the file's size unchanged.
    EXPECT_FALSE(mk::CreateDatabaseFromScript(MK_SCHEMA_SQL, path, &err));
    EXPECT_EQ(QFileInfo(path).size(), size);

    // a broken script leaves no file behind
    QFile bad(dir.file("bad.sql"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("create table t (a);\nthis is not sql;\n");
    bad.close();
    // The script's first statement is valid and its second is not, so this checks that a half-run
    // script removes the file it had begun.
    EXPECT_FALSE(mk::CreateDatabaseFromScript(dir.file("bad.sql"), dir.file("x.mdb"), &err));
    EXPECT_FALSE(QFile::exists(dir.file("x.mdb")));
}

// The database delivered beside the programs.
TEST(Schema, DeliveredDatabase) {
    const QString path = QStringLiteral(MK_PROGRAM_DIR) + "/mk.mdb";
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(FileMode(path), 0600u);
    mk::TDM dm;
    dm.SetDatabaseFile(path);
    QString err;
    ASSERT_TRUE(dm.Open(&err)) << err.toStdString();
    mk::AdHocQuery q;
    q.SetSql("select * from base");
    ASSERT_TRUE(q.Open());
    // The shipped database holds exactly one base row.
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldText("softver"), "2.6.2");
    EXPECT_EQ(q.FieldInt("productver"), 20000);
    // The query is closed before the data module so no open result outlives its connection.
    q.Close();
    dm.Close();
}

}  // namespace
