#pragma once
// Small pieces the other windows use: the help popup, the about box, the combo box and
// check list box that carry stored values beside their display items, and the folder
// picker.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <functional>

namespace mk {

// ---- help popup
class TFrm_help : public QWidget {
    Q_OBJECT
public:
    TFrm_help();
    QLabel* Headp = nullptr;
    QTextEdit* info = nullptr;
};
// The one help popup (null when none is open).
TFrm_help* HelpPopup();
// Shows the popup (created at the top right of the screen when there is none) with a
// title and a body, in front of the editor that asks for it (the owner; by default the
// modal window in front), and closes it with that editor.
void ShowHelp(const QString& title, const QString& body, QWidget* owner = nullptr);

// ---- about box
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Maker = nullptr;
    QLabel* Comments = nullptr;
    QLabel* weburl = nullptr;
};
// The maker's web address; only http and https addresses are opened.
bool OpenWebAddress(const QString& url);
void ShowAboutBox(QWidget* parent);

// ---- list controls with stored values: Values line i is the stored value of item i.
class TCjComboBox : public QComboBox {
    Q_OBJECT
public:
    // Text typed into an editable box never becomes an item of its own (Enter adds
    // nothing), so the items and their stored values stay in step.
    explicit TCjComboBox(QWidget* parent = nullptr) : QComboBox(parent) { setInsertPolicy(QComboBox::NoInsert); }
    const QStringList& Values() const { return values_; }
    QStringList& Values() { return values_; }
    void SetValues(const QStringList& lines) { values_ = lines; }
    // Stored value of the selected item (empty when none or out of step).
    QString CurrentValue() const;
    // Selects the item whose stored value is v; false when there is none.
    bool SelectValue(const QString& v);

private:
    QStringList values_;
};

class TCjCheckListBox : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    const QStringList& Values() const { return values_; }
    QStringList& Values() { return values_; }
    void SetValues(const QStringList& lines) { values_ = lines; }
    // Adds a checkable item.
    void AddItem(const QString& text, bool checked = false);
    // Stored values of the ticked items, in order.
    QStringList CheckedValues() const;

private:
    QStringList values_;
};

// ---- folder picker
enum TFolderOption : unsigned {
    fdoBrowseForComputer = 0x1000,
    fdoBrowseForPrinter = 0x2000,
    fdoDontgoBelowDomain = 0x2,
    fdoReturnFSAncestors = 0x8,
    fdoReturnOnlyFSDirs = 0x1,
    fdoStatusText = 0x4,
    fdoNewDialogStyle = 0x40,
    fdoNoNewFolderButton = 0x200,
};
enum TDialogPosition { fdpDefault, fdpScreenCenter, fdpXY };

class TFolderDialog {
public:
    TFolderDialog();
    QString Caption;
    QString Title;
    QString Directory;
    unsigned Options = fdoNewDialogStyle;  // only fdoNoNewFolderButton has an effect here
    TDialogPosition DialogPosition = fdpDefault;
    int DialogX = 0;
    int DialogY = 0;
    int ImageIndex() const { return 0; }
    QString Version() const { return QStringLiteral("1.0.2.0"); }

    // True when a folder was chosen (Directory holds it).
    bool Execute(QWidget* parent = nullptr);
    // The folder the dialog opens on: Directory when it is an existing folder, else the
    // program folder.
    QString StartFolder() const;
    // Where fdpXY places the dialog (negative values raised to 0).
    QPoint XYPosition() const { return QPoint(std::max(0, DialogX), std::max(0, DialogY)); }

    // Tests answer the dialog through this (empty result = Cancel).
    static std::function<QString(const QString& start)> PickHook;
};

}  // namespace mk
