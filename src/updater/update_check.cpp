// The update check of MK: info file (acted on only when its signature holds), updater
// refresh (size, version and SHA-256 checked, installed beside the old file and renamed
// into place), product version and the launch of the updater.
#include "updater/update_check.h"

#include "common/log_sink.h"
#include "common/restart.h"
#include "common/settings.h"
#include "common/version.h"
#include "net/download.h"
#include "net/http.h"
#include "net/urlutil.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/version_stamp.h"
#include "storage/upgrade.h"
#include "text/codec.h"
#include "text/regex.h"
#include "updater/cmdline.h"
#include "updater/update_pace.h"
#include "updater/update_trust.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <sys/stat.h>

namespace mk {

std::function<UpdaterSelf()> UpdaterSelfHook;

namespace {

QString infoField(const QString& text, const QString& key) {
    return TrimW(RegexFirstGroup(QStringLiteral("#") + key + QStringLiteral("=([\\s\\S]*?)#"), text, false));
}

QString iniPath() { return DataConfig.IniPath.isEmpty() ? ProgramIniPath() : DataConfig.IniPath; }

// An updater file MK may put in place of the installed one: built with MK's own update
// key (one with another key would refuse every list of this folder), and not older than
// the installed one (a replayed old info file must not put an old updater back).
bool acceptableUpdater(const QString& path, const QString& installedVer) {
    if (ReadUpdateKeyStamp(path) != BuiltInUpdateKey()) return false;
    return installedVer.isEmpty() || CompareVersion(ReadVersionStamp(path), installedVer) >= 0;
}

// Downloads the announced updater beside the old one and renames it into place when
// its size and digest are the announced ones. The transfer stops as soon as it passes
// the announced size.
bool refreshUpdater(const QString& folder, const QString& url, int64_t size, const QString& sha256,
                    const QString& installedVer) {
    if (!IsHttpsAddress(url) || TrimW(sha256).isEmpty() || size <= 0) return false;
    QString name = UpdaterFileName() + QStringLiteral("._up");
    const QString download = folder + QLatin1Char('/') + name;
    QFile::remove(download);
    QString address = url;
    const RequestPaceScope pace(UpdateDownloadPace());
    const bool stored = HttpsGetFile(address, QString(), folder, QString(), false, false, false, kNameKeep, name, 0,
                                     size) == kDownStored;
    const QString got = folder + QLatin1Char('/') + name;
    bool ok = stored && got == download && FileSizeOf(got) == size && FileMatchesSha256(got, sha256) &&
              acceptableUpdater(got, installedVer);
    if (ok) ok = ::chmod(QFile::encodeName(got).constData(), 0755) == 0;
    if (ok)
        ok = std::rename(QFile::encodeName(got).constData(),
                         QFile::encodeName(folder + QLatin1Char('/') + UpdaterFileName()).constData()) == 0;
    if (!ok && stored) QFile::remove(got);
    return ok;
}

// FetchPageText without its clearing of StopRequest: a stop asked for meanwhile ends the
// attempts. Every attempt together keeps the pace of one update text. unanswered, when
// given, tells whether the last attempt failed for want of an answer (no connection, or
// none in time) rather than for what the server sent.
bool fetchText(const QString& address, int mode, QString& text, QByteArray* served, bool* unanswered = nullptr) {
    text.clear();
    if (served) served->clear();
    if (unanswered) *unanswered = false;
    if (!IsHttpsAddress(address)) return false;
    const RequestPace pace = UpdateTextPace();
    const RequestPaceScope scope(pace);
    std::string raw, exact;
    for (int attempt = 0; attempt < TryCount + 1 && (attempt == 0 || !pace.Spent()); ++attempt) {
        std::string url = WideToGbk(address);
        HttpOutcome outcome = HttpOutcome::NotRun;
        const bool got = HttpsGetPage(url, std::string(), std::string(), raw, true, true, false, mode, &exact,
                                      kUpdateTextLimit, &outcome);
        if (unanswered) *unanswered = !got && (outcome == HttpOutcome::TimedOut || outcome == HttpOutcome::Failed);
        if (got) break;
        raw.clear();
        exact.clear();
        if (StopRequest) break;
    }
    text = DecodeFetchedPage(TrimA(raw), mode);
    if (served && !text.isEmpty()) *served = QByteArray::fromStdString(exact);
    return !text.isEmpty();
}

// The check was stopped (停止, or the window closing): it says so and goes no further.
bool stoppedCheck() {
    if (!StopRequest) return false;
    AppendLog(LogView::Info, QStringLiteral("\r\n检查更新已停止，升级未完成"), LogColour::Green);
    return true;
}

}  // namespace

UpdaterSelf CurrentUpdaterSelf() {
    if (UpdaterSelfHook) return UpdaterSelfHook();
    UpdaterSelf self;
    self.pid = QCoreApplication::applicationPid();
    self.commandLine = QCoreApplication::arguments();
    if (self.commandLine.isEmpty())
        self.commandLine << QCoreApplication::applicationFilePath();
    else
        self.commandLine[0] = QCoreApplication::applicationFilePath();
    return self;
}

void LaunchUpdater(int mode, const QString& updaterFile, const QString& edition, const QString& extraParam) {
    const UpdaterSelf self = CurrentUpdaterSelf();
    StartProgram(ProgramFolder() + QLatin1Char('/') + updaterFile,
                 UpdaterArguments(mode, self.pid, self.commandLine, edition, extraParam));
}

bool FetchPageText(const QString& address, int mode, QString& text, QByteArray* served) {
    StopRequest = false;
    return fetchText(address, mode, text, served);
}

bool CheckForUpdate(int mode, const QString& extraParam, const QString& edition) {
    // The fetch keeps the window working, so 检查更新 can be chosen again meanwhile; a
    // second check would download and start the updater a second time.
    static bool checking = false;
    if (checking) {
        AppendLog(LogView::Info, QStringLiteral("\r\n正在检查更新，请等待本次检查结束，或点击停止结束本次检查"),
                  LogColour::Green);
        return false;
    }
    checking = true;
    struct EndCheck {
        ~EndCheck() { checking = false; }
    } endCheck;

    // A stop left over from before does not keep the check from running (as FetchPageText
    // says); one asked for while it runs ends it.
    StopRequest = false;
    const QString infoAddress = UpdateInfoAddress(edition);
    QString info;
    QByteArray infoBytes;
    const bool gotInfo = fetchText(infoAddress, 2, info, &infoBytes);
    if (stoppedCheck()) return false;
    if (gotInfo) {
        // Nothing of the info file is used unless its signature covers the very bytes
        // served: it names the updater that MK installs and starts. The fields are then
        // read from those bytes.
        QString signature;
        QByteArray signatureBytes;
        bool unanswered = false;
        fetchText(infoAddress + QStringLiteral(".sig"), 2, signature, &signatureBytes, &unanswered);
        if (stoppedCheck()) return false;
        // A signature that never came is the server not answering, not a bad signature.
        if (unanswered) {
            AppendLog(LogView::Info, QStringLiteral("\r\n未连接到MK升级中心，升级未完成"), LogColour::Green);
            return false;
        }
        if (!VerifyUpdateSignature(infoBytes, signatureBytes)) {
            AppendLog(LogView::Info, QStringLiteral("\r\n升级信息签名无效，升级未完成"), LogColour::Green);
            return false;
        }
        info = DecodeFetchedPage(TrimA(infoBytes.toStdString()), 2);
    }
    const QString productVer = infoField(info, QStringLiteral("product_ver"));
    const QString updaterVer = infoField(info, QStringLiteral("updater_ver"));
    QString updaterSize = infoField(info, QStringLiteral("updater_size"));
    const QString updaterUrl = infoField(info, QStringLiteral("updater_url"));
    const QString updaterSha = infoField(info, QStringLiteral("updater_sha256"));
    if (productVer.isEmpty() || updaterVer.isEmpty() || updaterSize.isEmpty() || updaterUrl.isEmpty()) {
        AppendLog(LogView::Info, QStringLiteral("\r\n未连接到MK升级中心，升级未完成"), LogColour::Green);
        return false;
    }

    const QString folder = ProgramFolder();
    const QString updaterPath = UpdaterFilePath();
    const QString localVer = ReadVersionStamp(updaterPath);
    const int64_t localSize = FileSizeOf(updaterPath);
    bool numeric = false;
    int64_t announcedSize = updaterSize.remove(QLatin1Char(',')).toLongLong(&numeric);
    if (!numeric) announcedSize = 0;
    // An announced updater older than the installed one is never put back, whatever its
    // size (an old signed info file served again); the installed one stays.
    const bool older = !localVer.isEmpty() && CompareVersion(updaterVer, localVer) < 0;
    if (!older && (CompareVersion(updaterVer, localVer) > 0 || announcedSize != localSize)) {
        const bool refreshed = refreshUpdater(folder, updaterUrl, announcedSize, updaterSha, localVer);
        if (refreshed) AppendLog(LogView::Info, QStringLiteral("\r\n升级程序gorvi.exe已更新"), LogColour::Blue);
        if (stoppedCheck()) return false;
        if (!refreshed) {
            AppendLog(LogView::Info, QStringLiteral("\r\n升级程序gorvi.exe更新失败，升级未完成"), LogColour::Green);
            return false;
        }
    }

    const int iniVer = IniFile(iniPath()).ReadInteger(QStringLiteral("product"), QStringLiteral("ver"), 0);
    if (iniVer > ProductVer) {
        ProductVer = iniVer;
        StoreProductVer(iniVer);
    }

    if (CompareVersion(productVer, QString::number(ProductVer)) > 0)
        LaunchUpdater(mode, UpdaterFileName(), edition, extraParam);
    return true;
}

}  // namespace mk
