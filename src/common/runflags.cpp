// Run flags, run brackets and the message-pumping wait.
#include "common/settings.h"

#include "platform/text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace mk {

TRDATABASE Settings;
TRdataconfig DataConfig;

bool StopRequest = false;
bool Running = false;
bool AutoMode = false;
bool RecordingFailed = false;
QString CurPlanId;
int WatchdogSecs = 0;
bool TimedOut = false;
int FailedFetches = 0;
int TryCount = 2;
int ReadTimeout = 120;
bool RestartPending = false;
QString RestartParam;
int RestartAfterFails = 0;
int RestartAfterHours = 0;
int64_t StartTick = 0;
int ProductVer = 20000;
int ArticleDelay = 1;
bool MenuBusy = false;

std::function<void()> ClearBusyCursorHook;

const QString ItemTitle = QStringLiteral("标题");
const QString ItemContent = QStringLiteral("正文");
const QString ItemThumb = QStringLiteral("缩略图");
const QString ItemArticleUrl = QStringLiteral("文章网址");
const QString ItemListUrl = QStringLiteral("列表网址");
const QString ItemExtra1 = QStringLiteral("附加信息1");
const QString ItemExtra2 = QStringLiteral("附加信息2");
const QString ItemExtra3 = QStringLiteral("附加信息3");

const QString DefaultTransRule = QStringLiteral(
    "<span id=result_box class=<%var%>><%content%></span></div></div><div id=gt-res-tools");
const QString DefaultTransRule2 = QStringLiteral("<span title=<%var%>><%content%></span>");
const QString DefaultTransRuleYd = QStringLiteral("errorCode=<%var%>result=<%content%>");

// Clears a stop left by an earlier EndRun, so a new run does not end at its first check.
void BeginRun() {
    StopRequest = false;
    Running = true;
}

// With StopRequest set, a WaitPumping using the default stop test returns at its next 20 ms poll.
void EndRun() {
    StopRequest = true;
    Running = false;
    if (ClearBusyCursorHook) ClearBusyCursorHook();
}

// Returns flag unchanged so a caller can write if (CheckStop(x)) return. Only a true flag clears
// Running, and StopRequest is left as it is.
bool CheckStop(bool flag) {
    if (flag) {
        Running = false;
        if (ClearBusyCursorHook) ClearBusyCursorHook();
    }
    return flag;
}

int64_t WaitPumping(int64_t ms) {
    return WaitPumping(ms, [] { return StopRequest; });
}

int64_t WaitPumping(int64_t ms, const std::function<bool()>& stop) {
    QElapsedTimer clock;
    clock.start();
    // Zero or negative ms, or a stop already requested, returns at once without entering an event
    // loop.
    if (ms <= 0 || stop()) return clock.elapsed();
    // A local event loop with a deadline; a short poll notices a stop requested from
    // inside a handler that runs in this loop.
    QEventLoop loop;
    // Tells a quit made by the deadline or the poll apart from a loop ended by something else.
    bool ownQuit = false;
    auto quit = [&] {
        ownQuit = true;
        loop.quit();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (stop() || clock.elapsed() >= ms) quit();
    });
    // QTimer takes an int. For a longer wait the deadline fires at INT_MAX ms, the while loop runs
    // exec again, and the still-running poll ends the wait at ms.
    deadline.start(int(std::min<int64_t>(ms, INT_MAX)));
    poll.start(20);
    while (!stop() && clock.elapsed() < ms) {
        // Reset before every pass, so a quit from the previous pass is not taken for this one.
        ownQuit = false;
        loop.exec(QEventLoop::AllEvents);
        // Ended from outside: the application is quitting, and from now on every event
        // loop returns at once, so waiting on would only spin.
        if (!ownQuit) break;
    }
    return clock.elapsed();
}

// "O'Neil" becomes "O''Neil".
QString EscapeSqlQuotes(const QString& s) {
    QString r = s;
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    return r;
}

bool HasAutoParameter(const QStringList& args) {
    for (const QString& a : args)
        if (EqualsNoCaseW(QStringView(a).left(5), u"/auto")) return true;
    return false;
}

}  // namespace mk
