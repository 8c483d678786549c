#pragma once
// Run records: plain copies of a plan, its three rules and one article row, taken out of
// the database before a run step (storage/records.h loads and checks them). The run
// steps only ever read rules through these records. No database, no network here.
//
// Text kinds: std::string fields hold system code page (GBK) bytes, QString fields wide
// text. Every loader and check reports through the record's ErrMsg. A loader that met
// another program's hold on the database (Loaded false, Held true) learnt nothing: the
// row may well be there, so no caller takes that for "not found".
//
// Stored block formats (named blocks, see text/tags.h):
//  - rule_c.userpararule / userparaflag: one block per data item, named by the item;
//    the flag block holds up to ten options joined by "," (multi-match, contains files,
//    is a file address, tidy group, synonym rewrite, file extension, has sub-pages,
//    trim, must not be empty, decode escapes); booleans "-1"/"0", empty texts " ".
//  - rule_c.pagesname: page level names, one a line, level 1 first; pagesitem,
//    pagesrule, pagesurl: one block per level, named by the level.
//  - rule_post.paralistvalue: one block per form field holding its value template.
//  - plan.autotime: one block named autotime.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace mk {

// One rule_c row (collection rule).
struct TRDataCj {
    bool Loaded = false;
    bool Held = false;  // the read was refused by another program's hold
    std::string ErrMsg;
    int id = 0;
    std::string name;
    std::string Urllist;
    std::string RLlist;
    std::string RLlisttitle;
    std::string Urlfile;
    std::string spfrompage;
    int subpagemax = 0;
    int subpageflag = 0;
    bool subpagepost = false;
    std::string subpageRL2;
    std::string subpageurl2;
    std::string RLpage;
    std::string RLpageurl;
    std::string URLpage;
    std::string subpagestart;
    std::string subpageend;
    int subpagestep = 0;
    std::string subpagecode;
    std::string subpageendcode;
    int spcodevalid = 0;
    int spendcodevalid = 0;
    int len_t = 0;
    int lentl = 0;
    QString urlattr;
    QString ljxzlw;
    bool down = false;
    QString URLlogin;
    QString lgcookies;
    QString filetype;
    QString filedownurl;
    QString filedownsign;
    QString userparaname;
    QString userpararule;
    QString userparaflag;
    int sort = 0;
    bool getall = false;
    int getnum = 0;
    QString pagesname;
    QString pagesitem;
    QString pagesrule;
    QString pagesurl;
    QString zhengliname;
    QString zhengliitem;
    bool Compresspage = false;
    int charset = 0;
    int accessdelay = 0;
    bool isurlencode = false;
    bool cachecontrol = false;
    bool usegetpost = false;
    bool usessl = false;
    std::string testurl;
};

// One rule_key row (processing rule).
struct TRDataKey {
    bool Loaded = false;
    bool Held = false;  // the read was refused by another program's hold
    QString ErrMsg;
    int id = 0;
    QString name;
    std::string key_title;
    std::string key_content;
    std::string mg_title;
    std::string mg_content;
    QString synword;
    int usenum = 0;
    int psortlevel = 0;
    bool imgmark = false;
    QString imgmarkfilename;
    int imgwz = 0;
    int imgalpha = 0;
    float logow = 0;
    float logoh = 0;
};

// One rule_post row (posting rule).
struct TRDataPost {
    bool Loaded = false;
    bool Held = false;  // the read was refused by another program's hold
    QString ErrMsg;
    int id = 0;
    QString name;
    QString URLchk;
    QString URLpost;
    QString URLreply;
    QString replyfield;
    bool isreply = false;
    int Len_t_s = 0;
    int Len_t_l = 0;
    int Len_c_s = 0;
    int len_c_l = 0;
    bool iscut = false;
    QString ptitle;
    QString pcontent;
    QString puser;
    QString ppsw;
    QString pfiles;
    QString psurl;
    QString replyno;  // always "replyno": the form field that carries a reply's number
    QString para1;
    std::string userlist;
    bool accountmod = false;
    QString paralist;
    QString paralistvalue;
    bool FTP = false;
    QString FTPserver;
    int FTPport = 0;
    QString FTPuser;
    QString FTPpsw;
    int FTPpasv = 0;
    int ftpisproxy = 0;
    std::string ftpproxyurl;
    int ftpproxyport = 0;
    std::string ftpproxyuser;
    std::string ftpproxypwd;
    int ymupdir = 0;
    int codepage = 0;
    int TransLang = 0;
    std::string TransParas;  // "," + field names + ",", each followed by ","
    int transmod = 0;
    QString pathfile;
    QString URLfile;
    bool isloginpost = false;
    QString postcookies;
    QString postokcode;
    QString postaddurl;
    QString postreferer;
    bool isubb = false;
    bool iscrlf = false;
    int ftpdelay = 0;
};

// One plan row. A rule id of 0 means that rule is not set.
struct TRDataPlan {
    bool Loaded = false;
    bool Held = false;  // the read was refused by another program's hold
    std::string ErrMsg;
    int id = 0;
    std::string name;
    int rulecj = 0;
    int rulemg = 0;
    int rulepost = 0;
    int ymdir = 0;
    bool deldownfile = false;
    bool forcepost = false;
    bool delerrfile = false;
    bool selfchk = false;
    int chkmode = 0;
    std::string prename;
    std::string filepath;
    bool postsort = false;
    int plandelay = 0;
    bool istime = false;
    std::string autotime;  // content of the autotime block
    int dayaction = 0;
    int postnum = 0;
    bool keepfilename = false;
};

// One data item of an article.
struct TRParaItem {
    std::string name;
    std::string value;  // the cut value, filled by the run steps
    std::string rule;   // the item's cut pattern
    bool itemglobal = false;
    bool itemdown = false;
    bool itemisurl = false;
    bool itemfake = false;
    bool itemissp = false;
    std::string itemextname;
    bool itemtrim = false;
    bool itemnull = false;
    bool itemdecode = false;
    std::string itemglz;
    int PageLevel = 0;   // 1-based page level that cuts the item; 0 when none lists it
    bool Used = false;   // a fixed item, or the posting rule refers to it
};

// One form field of a post.
struct TRpostpara {
    std::string name;
    std::string value;      // value template
    std::string PostValue;  // expanded value, filled by the parameter step
};

// One article being processed, with copies of its rules.
struct TRDataFile {
    bool Loaded = false;
    bool Held = false;  // a read of the row, its plan or a rule was refused by a hold
    int errflag = 0;
    QString ErrMsg;
    int id = 0;
    int planid = 0;
    int cid = 0;
    std::string listlink;
    QString WorkTitle;  // the stored title as loaded; never changed by the run steps
    QString title;      // the title being processed
    QString link;
    QString litpic;
    QString paras;
    QDateTime posttime;
    QDateTime SavedPostTime;
    std::vector<QString> PageTexts;     // one per page level; entry 0 stays empty
    std::vector<std::string> PageUrls;  // one per page level; entry 0 is listlink
    std::vector<TRParaItem> Items;
    std::vector<TRpostpara> PostParas;
    int SubPageLevel = -1;  // page level named by spfrompage; -1 when none
    QString DownDir;        // local download folder
    QString RemoteSubDir;   // remote dated sub-folder of the uploads
    QString SavedFiles;     // published addresses of the saved files, comma-separated
    QStringList SavedFileList;  // the same addresses one by one (names may hold ",")
    TRDataCj Cj;
    TRDataKey Key;
    TRDataPost Post;
};

}  // namespace mk
