#pragma once
// The windows that the main window's menus open belong to other parts of the program
// (rule and plan editors, article lists, settings, lock password, about box, update
// check). The program body fills these hooks; an empty hook opens nothing.
#include <QString>
#include <functional>

namespace mk {

struct MainWindowHooks {
    std::function<void()> basicSettings;   // "基本设置"
    std::function<void()> lockSettings;    // "锁定设置" and "锁定" without a password
    std::function<void()> planEditor;      // "制订方案" (on Settings.recplan)
    std::function<void()> cjEditor;        // "采集配置"
    std::function<void()> mgEditor;        // "中间配置"
    std::function<void()> postEditor;      // "发布配置"
    std::function<void()> unpostedList;    // "未发布文章"
    std::function<void()> postedList;      // "已发布文章"
    std::function<void()> about;           // "关于 MK"
    // The update check: updater mode (2 from the menu, 1 automatic) and the extra
    // parameter handed to the updater ("/auto" or empty).
    std::function<void(int mode, const QString& extraParam)> updateCheck;
    // The single-line input dialog for the lock password: true with the typed text,
    // false when cancelled. Empty: a plain password input.
    std::function<bool(const QString& prompt, QString& text)> inputPassword;
    // The grid character set changed (the article list windows follow it).
    std::function<void(int charset)> charsetChanged;
    // Opens an address or a file with the desktop's default handler. Empty: the
    // desktop services.
    std::function<void(const QString& url)> openUrl;
};

}  // namespace mk
