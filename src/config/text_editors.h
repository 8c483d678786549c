#pragma once
// The text editor of find texts, replacement texts and list addresses (Tfrm_editor) and
// the value editor of posting parameters (Tfrm_posteditor): a memo with tag buttons.
// The result travels in EditorText (CR LF line breaks). OK runs the tag syntax check of
// the mode and, on a fault, selects it in the memo and keeps the window open.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QString>

namespace mk {

extern QString EditorText;

enum EditorMode : int { kEditFind = 1, kEditReplace = 2, kEditListAddress = 3 };

// The next free item tag for a text: "<%itemdata1%>" when neither "<%itemdata%>" nor
// "<%itemdata1%>" is there, else the first missing of "<%itemdata2%>" ... "<%itemdata9%>";
// empty when all are there.
QString NextItemTag(const QString& text);

// Result of the check an editor runs at OK, as a selection in the widget's text (LF line
// breaks). ok = true: no fault.
struct EditorCheck {
    bool ok = true;
    qsizetype start = 0;
    qsizetype length = 0;
    QString message;
};
// checkMode: the tag-check mode (1 find text, 2 posting value, 3 list address), 0 = none.
EditorCheck CheckEditorText(const QString& widgetText, int checkMode);

// Shared body of the two editors.
class TagEditorBase : public QDialog {
    Q_OBJECT
public:
    QPlainTextEdit* content = nullptr;
    QLabel* header = nullptr;
    QToolBar* toolbar = nullptr;
    QToolButton* Button(const QString& name) const;
    // Inserts text at the caret of the memo.
    void InsertTag(const QString& tag);
    // OK: EditorText := memo text; true when the check passed (window may close).
    bool Ok();
    // 取消, Esc and the close box: EditorText holds nothing (not a text a refused OK left).
    void reject() override;

protected:
    explicit TagEditorBase(QWidget* parent);
    QToolButton* AddButton(const char* name, const QString& caption, const QString& hint);
    // Asks the input dialog and inserts the tag built from its answer.
    void AskAndInsert(int inputMode, const QString& prompt, const char* kind);
    void FinishLayout();
    int checkMode_ = 0;
    QString faultMessage_ = QStringLiteral("标记使用错误，请修改");
    bool appendCheckMessage_ = false;
    QWidget* body_ = nullptr;
};

class Tfrm_editor : public TagEditorBase {
    Q_OBJECT
public:
    explicit Tfrm_editor(QWidget* parent = nullptr);
    // Shows the buttons and prompt of the mode (1 find, 2 replacement, 3 list address).
    void SetMode(int mode);
    int Mode() const { return mode_; }
    QTextEdit* precontent = nullptr;
    QWidget* previewPanel = nullptr;
    // Refreshes the list-address preview (mode 3).
    void UpdatePreview();

private:
    int mode_ = 1;
};

class Tfrm_posteditor : public TagEditorBase {
    Q_OBJECT
public:
    explicit Tfrm_posteditor(QWidget* parent = nullptr);
};

// Opens the text editor in a mode with a text; returns true on OK (EditorText holds the
// result).
bool EditTextWithTags(QWidget* parent, int mode, const QString& text);
// The caret stands at the end of the value; `typed` (text typed on the value cell that
// opened the editor) follows the value there, as if typed in the memo.
bool EditPostValue(QWidget* parent, const QString& text, const QString& typed = QString());

}  // namespace mk
