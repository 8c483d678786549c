#pragma once
// The browser control of the welcome sheet: a web view whose scroll bars, context menu
// and frame the program decides. The view itself (a separate browser process) is made
// only when the first page is opened.
#include <QFrame>
#include <QUrl>

class QWebEngineView;

namespace mk {

struct TEnhancedWebBrowserUI {
    bool EnableScrollBars = true;
    bool EnableFlatScrollBars = false;  // the look of the scroll bars is the engine's own
    bool EnableContextMenu = true;
    bool Enable3DBorder = true;
};

class TWebBrowserWithUI : public QFrame {
    Q_OBJECT
public:
    explicit TWebBrowserWithUI(QWidget* parent = nullptr);

    TEnhancedWebBrowserUI UISettings;
    // Applies UISettings (also to a view made later).
    void ApplyUISettings();
    void Navigate(const QUrl& url);
    QWebEngineView* View() const { return view_; }

private:
    QWebEngineView* view_ = nullptr;
};

}  // namespace mk
