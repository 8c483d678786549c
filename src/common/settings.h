#pragma once
// Process-wide settings record, run configuration and run flags of MK.
// Everything here lives for the whole process and is used from the GUI thread only;
// worker threads get copies from their drivers.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace mk {

// The row of table base, as the program uses it.
struct TRDATABASE {
    bool Loaded = false;
    QString lockpwd;
    QString Trojancode;
    QString userAgent;
    int delaytime = 30;
    int Tries = 2;
    int isproxy = 0;
    QString proxyURL;
    int proxyport = 0;
    QString proxyuser;
    QString proxypwd;
    bool proxyget = false;
    QString recplansel;
    QString ActivePlans = ",";
    bool isloginrun = false;
    bool ismini = false;
    bool isauto = false;
    bool autoupdate = false;
    QString TimedPlans = ",";
    int reccj = 0;
    int recmg = 0;
    int recpost = 0;
    int recplan = 0;
    int readtimeout = 60;
    QString transrule;
    QString transrule2;
    QString transruleyd;
    // Addresses of the two translation services (not stored in table base).
    QString TransQueryUrl = QStringLiteral("https://translate.google.com/translate_a/t");
    QString TransFormUrl = QStringLiteral("https://fanyi.youdao.com/translate");
    bool istrimrule = true;
    QString acceptlan;  // ASCII in practice (an Accept-Language value)
    int64_t unpacklimit = int64_t(64) << 20;  // bytes a gzip/deflate reply may unpack to
    int64_t downloadlimit = int64_t(1) << 30;  // bytes a downloaded file may bring
};

struct TRdataconfig {
    bool Locked = false;
    QString IniPath;
    int PostCount = 0;
};

extern TRDATABASE Settings;
extern TRdataconfig DataConfig;

// Run flags and counters.
extern bool StopRequest;
extern bool Running;
extern bool AutoMode;
extern bool RecordingFailed;  // a run step could not record its work: timed plans stay off until 开始
extern QString CurPlanId;        // decimal id of the current plan, empty for none
extern int WatchdogSecs;
extern bool TimedOut;
extern int FailedFetches;
extern int TryCount;
extern int ReadTimeout;
extern bool RestartPending;
extern QString RestartParam;
extern int RestartAfterFails;
extern int RestartAfterHours;
extern int64_t StartTick;
extern int ProductVer;
extern int ArticleDelay;
extern bool MenuBusy;

// The main window installs this to clear its article grid's busy cursor.
extern std::function<void()> ClearBusyCursorHook;

// Fixed data item names.
extern const QString ItemTitle;       // "标题"
extern const QString ItemContent;     // "正文"
extern const QString ItemThumb;       // "缩略图"
extern const QString ItemArticleUrl;  // "文章网址"
extern const QString ItemListUrl;     // "列表网址"
extern const QString ItemExtra1;      // "附加信息1"
extern const QString ItemExtra2;      // "附加信息2"
extern const QString ItemExtra3;      // "附加信息3"

// Result patterns of the translation services used when base holds none.
extern const QString DefaultTransRule;
extern const QString DefaultTransRule2;
extern const QString DefaultTransRuleYd;

// True when a command-line parameter (program name excluded) begins with "/auto",
// letter case ignored.
bool HasAutoParameter(const QStringList& args);

void BeginRun();
void EndRun();
bool CheckStop(bool flag);

// Waits ms milliseconds while processing events; returns early when StopRequest is
// set, and when the application quits during the wait. Returns the milliseconds elapsed.
int64_t WaitPumping(int64_t ms);
// The same wait, returning early when stop() answers true (asked before the wait and
// every 20 ms during it) instead of on StopRequest.
int64_t WaitPumping(int64_t ms, const std::function<bool()>& stop);

// Doubles every "'" for use inside a single-quoted SQL literal.
QString EscapeSqlQuotes(const QString& s);

}  // namespace mk
