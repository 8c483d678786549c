// Browser control with program-chosen scroll bars, context menu and frame.
#include "runner/web_browser_ui.h"

#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace mk {

// The layout starts empty; only Navigate adds the view to it.
TWebBrowserWithUI::TWebBrowserWithUI(QWidget* parent) : QFrame(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ApplyUISettings();
}

// Can run before a view exists; it then sets only the frame look, and Navigate applies the rest
// when it makes the view.
void TWebBrowserWithUI::ApplyUISettings() {
    setFrameShape(UISettings.Enable3DBorder ? QFrame::StyledPanel : QFrame::NoFrame);
    setFrameShadow(QFrame::Sunken);
    if (!view_) return;
    view_->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, UISettings.EnableScrollBars);
    view_->setContextMenuPolicy(UISettings.EnableContextMenu ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

// The first call makes the view, adds it to the layout and applies UISettings before any page
// loads.
void TWebBrowserWithUI::Navigate(const QUrl& url) {
    if (!view_) {
        view_ = new QWebEngineView(this);
        layout()->addWidget(view_);
        ApplyUISettings();
    }
    view_->setUrl(url);
}

}  // namespace mk
