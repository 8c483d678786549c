// Page fetch of the collection steps: attempts, signature passes and decoding.
#include "runner/page_fetch.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/http.h"
#include "net/urlutil.h"
#include "platform/text.h"
#include "runner/step_log.h"
#include "text/codec.h"

#include <QCoreApplication>

namespace mk {

namespace {

// kSignaturePasses is how many times in a row a page may be fetched again because it still
// contains Settings.Trojancode.
constexpr int kSignaturePasses = 6;

}  // namespace

bool MayFollow(const std::string& url) {
    if (IsFollowableUrl(url)) return true;
    // The password in the URL is masked before it is logged.
    AppendLog(QStringLiteral("错误：网址不是http、https或ftp地址，不予访问：") + W(MaskUrlPassword(url)),
              LogColour::Red);
    return false;
}

FetchEnd FetchRulePage(const TRDataCj& rule, std::string& url, const std::string& referer,
                       bool allowLocal, QString& text, const std::function<void()>& beforeAttempt) {
    // text is cleared first, so a stop or a failure returns with it empty.
    text.clear();
    const std::string cookie = G(rule.lgcookies);
    for (int pass = 1; pass <= kSignaturePasses; ++pass) {
        std::string page;
        bool ok = false;
        // At least one attempt is made even when TryCount is zero or negative.
        for (int attempt = 1; attempt <= std::max(1, TryCount); ++attempt) {
            if (CheckStop(StopRequest)) return FetchEnd::Stopped;
            // accessdelay is in seconds and is waited in milliseconds while events are pumped;
            // without a delay, events are still processed once.
            if (rule.accessdelay > 0)
                WaitPumping(int64_t(rule.accessdelay) * 1000);
            else
                QCoreApplication::processEvents();
            if (CheckStop(StopRequest)) return FetchEnd::Stopped;
            if (beforeAttempt) beforeAttempt();
            if (rule.usegetpost)
                ok = PostUrlQuery(url, W(referer), rule.lgcookies, std::string(), page, rule.isurlencode,
                                  rule.cachecontrol, rule.Compresspage, true, rule.usessl, rule.charset,
                                  allowLocal);
            else
                ok = GetPage(url, referer, cookie, page, rule.isurlencode, rule.Compresspage,
                             rule.cachecontrol, rule.usessl, rule.charset, allowLocal);
            if (CheckStop(StopRequest)) return FetchEnd::Stopped;
            // Example: with TryCount 3, a failing page is tried three times, with the retry hint
            // logged after the first and second tries.
            if (ok || attempt >= TryCount) break;
            // The retry hint goes to the work log even while a rule's step test fetches.
            AppendMainLog(LogView::Info, QStringLiteral("状态：访问网页失败，尝试重新访问"), LogColour::Green);
        }
        // If every attempt of a pass fails, the whole fetch fails, even in a later pass.
        if (!ok) return FetchEnd::AllFailed;
        text = DecodePageBytes(page, rule.charset);
        // The loop ends when no marker is set or the page lacks it; after six passes that all
        // contain it, the last page is returned as Fetched.
        if (Settings.Trojancode.isEmpty() || !ContainsNoCaseW(text, Settings.Trojancode)) break;
    }
    return FetchEnd::Fetched;
}

}  // namespace mk
