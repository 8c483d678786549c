#pragma once
// The rule import/export dialog Tfrm_IO: shows a rule text, arrangement group or
// parameter value text to copy or save, or takes one pasted or loaded from a file and
// checks it whole before the caller stores anything. The checks and text conversions
// are plain functions below.
#include "storage/rule_text.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QWidget;

namespace mk {

// Modes: odd export, even import. 1/2 arrangement groups, 3/4 collection rules,
// 5/6 processing rules, 7/8 posting rules, 9/10 parameter values.
QString RuleIOCaption(int mode);
// The rule kind of a mode ("cj", "key", "post") or empty.
QString RuleIOKind(int mode);

// Arrangement group import: checks the text (needs "<%=%>", refuses "<@" and "@>") and
// builds the new group. names: the editor's group names (the new one is appended);
// oldItem: the stored zhengliitem. False with the message in *error.
bool ArrangementGroupImport(const QString& text, QStringList& names, const QString& oldItem, QString* newItem,
                            QString* error);

// Parameter values: export text of grid rows (name, value) and rows read back from a
// text. Reading checks every name (not empty after the split, no line break, none of
// "< > % ="); all or nothing.
QString ExportParamValues(const QList<QPair<QString, QString>>& rows);
bool ParseParamValues(const QString& text, QList<QPair<QString, QString>>* rows, QString* error);

// Files of the dialog: read (refused over 32 MB; strict UTF-8 with non-ASCII bytes is
// read as UTF-8, anything else as GBK) and written (GBK, CR LF after every line).
bool DecodeImportFile(const std::string& bytes, QString* text, QString* error,
                      const QString& tooBig = QStringLiteral("文件超过32MB，不能打开"));
std::string EncodeSaveFile(const QString& text);
// The same for a text file of any editor: an opened file read whole (refused with tooBig
// over 32 MB; line breaks come back as CR LF; *text unchanged on a refusal), and a text
// written as EncodeSaveFile gives it (error: the file's own message).
bool ReadTextFile(QFile& file, const QString& tooBig, QString* text, QString* error);
bool WriteTextFile(const QString& path, const QString& text, QString* error);
// The suggested file name of "保存为...", a safe base name.
QString SuggestedFileName(int mode, const QString& memoText);

// Imports a checked rule text into the group: asks "发现相同名称规则，是否覆盖？" when the name
// is taken (No: a new rule under a unique name), then writes in one transaction. The
// written row's id goes to *id. False with a message in *error (nothing written).
bool ImportRuleTextAsked(QWidget* parent, const QString& kind, const QString& text, const QString& groupId,
                         qint64* id, QString* error);

class Tfrm_IO : public QDialog {
    Q_OBJECT
public:
    Tfrm_IO(int mode, QWidget* parent = nullptr);
    int IOMode;
    QLabel* header = nullptr;
    QPlainTextEdit* Mcontent = nullptr;
    QPushButton* btn_IOdo = nullptr;
    QAction *N2 = nullptr, *N3 = nullptr, *N4 = nullptr;
    QCheckBox* secrets = nullptr;  // "导出账号、密码和Cookies" (rule exports with a source)
    // Rebuilds a rule export with or without secrets; when set, the option shows.
    std::function<QString(bool withSecrets)> exportSource;
    void SetExportSource(std::function<QString(bool withSecrets)> source);

    // The import button: checks the memo for the mode; true (and accepted) when it passed.
    bool ImportClicked();
    QString Text() const;
    bool OpenFile(const QString& path);
    bool SaveFile(const QString& path);
};

// Opens the dialog. Export modes show *text; import modes return the checked text in
// *text. True when an import text passed its checks.
bool ShowRuleIO(QWidget* parent, int mode, const QString& kind, QString* text);

class RuleEditor;
// Connects a collection, processing or posting rule editor's export and import
// commands to the dialog. Export shows the current rule with the secrets option.
// Import first writes the editor's pending edits (as Apply), takes a text through
// `input` (empty: the dialog), imports it into the selected node's group and selects
// the imported rule. The arrangement-group and parameter modes stay with their editors.
void WireRuleIO(RuleEditor* editor, std::function<bool(int mode, QString* text)> input = {});

}  // namespace mk
