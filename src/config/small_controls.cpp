// Help popup, about box, list controls with stored values and the folder picker.
#include "config/small_controls.h"

#include "config/ui_helpers.h"
#include "config/webview.h"
#include "storage/upgrade.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace mk {

// ---------------------------------------------------------------- help popup

namespace {
// The one help popup; the QPointer turns null by itself once the popup is deleted after a close
// (WA_DeleteOnClose), so the next ShowHelp builds a fresh one.
QPointer<TFrm_help> g_help;
const QString kMakerUrl = QStringLiteral("https://www.marrowfen.com/");
}  // namespace

// The popup starts with no parent window; ShowHelp later hands it to the editor that asks for it
// through FollowOpener.
TFrm_help::TFrm_help() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("帮助"));
    SnapToScreenEdges(this);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    Headp = new QLabel(this);
    Headp->setFixedHeight(25);
    Headp->setContentsMargins(6, 0, 6, 0);
    SetBackgroundBgr(Headp, 0xC8F5FA);
    QFont f = Headp->font();
    f.setBold(true);
    Headp->setFont(f);
    lay->addWidget(Headp);
    info = new QTextEdit(this);
    info->setReadOnly(true);
    info->setAcceptRichText(false);
    info->setFrameShape(QFrame::NoFrame);
    info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetBackgroundBgr(info, 0xC8F5FA);
    lay->addWidget(info, 1);
    resize(320, 360);
    // right() is inclusive, so right() - width() + 1 puts the popup's last column on the screen
    // edge: an available area 0..1919 with width 320 gives x = 1600.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().right() - width() + 1, s->availableGeometry().top());
}

TFrm_help* HelpPopup() { return g_help.data(); }

void ShowHelp(const QString& title, const QString& body, QWidget* owner) {
    // Without an explicit owner, the modal window in front is used; when there is none, the popup
    // keeps whatever window it follows already.
    if (!owner) owner = QApplication::activeModalWidget();
    if (!g_help) g_help = new TFrm_help();
    // Only a popup that follows another window is handed over, so repeated calls from the same
    // editor leave it as it is.
    if (owner && g_help->parentWidget() != owner->window()) FollowOpener(g_help, owner, true);
    g_help->Headp->setText(title);
    g_help->info->setPlainText(body);  // kept whole: help texts are not narrowed to GBK
    // It is shown only when hidden, but raised and activated on every call, so a popup hidden
    // behind other windows comes to the front again.
    if (!g_help->isVisible()) g_help->show();
    g_help->raise();
    g_help->activateWindow();
}

// ---------------------------------------------------------------- about box

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 Morvelkin"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* lay = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* pl = new QVBoxLayout(panel);
    // The major part is the text before the first dot: "3.1.7" gives "3", and a version with no
    // dot is used whole.
    const QString major = CurrentSchemaVersion.section(QLatin1Char('.'), 0, 0);
    ProductName = new QLabel(QStringLiteral("Morvelkin ") + major + QStringLiteral(" 标准版"), panel);
    QFont f = ProductName->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    ProductName->setFont(f);
    Version = new QLabel(QStringLiteral("版本：") + CurrentSchemaVersion, panel);
    Maker = new QLabel(QStringLiteral("Marrowfen"), panel);
    Comments = new QLabel(QStringLiteral("版权所有 © Marrowfen。保留所有权利。"), panel);
    Comments->setWordWrap(true);
    weburl = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(kMakerUrl), panel);
    weburl->setWordWrap(true);
    weburl->setCursor(Qt::PointingHandCursor);
    weburl->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Clicks go through OpenWebAddress rather than the label's own link opening, so only addresses
    // that pass IsBrowsableUrl are opened.
    connect(weburl, &QLabel::linkActivated, this, [](const QString& u) { OpenWebAddress(u); });
    for (QLabel* l : {ProductName, Version, Maker, Comments, weburl}) pl->addWidget(l);
    lay->addWidget(panel);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addStretch(1);
    lay->addLayout(row);
    setFixedSize(340, 240);
}

bool OpenWebAddress(const QString& url) {
    const QUrl u(url);
    // A refused address returns false without asking the desktop to open anything.
    if (!IsBrowsableUrl(u)) return false;
    return QDesktopServices::openUrl(u);
}

void ShowAboutBox(QWidget* parent) {
    TAboutBox box(parent);
    if (QScreen* s = QGuiApplication::primaryScreen()) box.move(s->availableGeometry().center() - box.rect().center());
    box.exec();
}

// ---------------------------------------------------------------- list controls

QString TCjComboBox::CurrentValue() const {
    const int i = currentIndex();
    // A selection with no matching value line, or no selection (-1), gives an empty string.
    return (i >= 0 && i < values_.size()) ? values_[i] : QString();
}

bool TCjComboBox::SelectValue(const QString& v) {
    // indexOf finds the first equal value, so with duplicate values the earlier item wins; a value
    // whose index lies beyond the item count counts as not found.
    const int i = int(values_.indexOf(v));
    if (i < 0 || i >= count()) return false;
    setCurrentIndex(i);
    return true;
}

void TCjCheckListBox::AddItem(const QString& text, bool checked) {
    auto* it = new QListWidgetItem(text, this);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QStringList TCjCheckListBox::CheckedValues() const {
    QStringList out;
    // The loop stops at the shorter of the items and the values, so items without a value line are
    // never reported.
    for (int i = 0; i < count() && i < values_.size(); ++i)
        if (item(i)->checkState() == Qt::Checked) out << values_[i];
    return out;
}

// ---------------------------------------------------------------- folder picker

std::function<QString(const QString&)> TFolderDialog::PickHook;

// The picker starts on the program folder until Directory is set.
TFolderDialog::TFolderDialog() : Directory(QCoreApplication::applicationDirPath()) {}

QString TFolderDialog::StartFolder() const {
    const QFileInfo fi(Directory);
    // An empty Directory, or one that is not an existing folder, falls back to the program folder;
    // a relative path is made absolute.
    if (!Directory.isEmpty() && fi.isDir()) return fi.absoluteFilePath();
    return QCoreApplication::applicationDirPath();
}

bool TFolderDialog::Execute(QWidget* parent) {
    const QString start = StartFolder();
    QString chosen;
    // The hook replaces the dialog entirely, so Caption, Title and the position settings are not
    // used.
    if (PickHook) {
        chosen = PickHook(start);
    } else {
        QFileDialog dlg(parent, Caption.isEmpty() ? Title : Caption, start);
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        dlg.setLabelText(QFileDialog::LookIn, Title.isEmpty() ? QStringLiteral("文件夹") : Title);
        // fdpXY moves to the clamped point; fdpDefault leaves the placement to Qt.
        if (DialogPosition == fdpXY) dlg.move(XYPosition());
        if (DialogPosition == fdpScreenCenter)
            if (QScreen* s = QGuiApplication::primaryScreen()) dlg.move(s->availableGeometry().center() - dlg.rect().center());
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) chosen = dlg.selectedFiles().first();
    }
    // Cancel, an empty answer or a path that is not an existing folder leaves Directory unchanged.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) return false;
    // The result is stored absolute and with native separators, for example backslashes on
    // Windows.
    Directory = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    return true;
}

}  // namespace mk
