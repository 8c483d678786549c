#pragma once
// Reading rule texts back into the rule tables: the whole text is parsed and checked
// against the receiving table before anything is written, and then written in one
// transaction, so a faulty or hostile text never leaves half a rule behind.
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace mk {

// Largest rule text, parameter or synonym file the import takes.
constexpr qsizetype kMaxImportTextBytes = 32LL * 1024 * 1024;

// "采集", "中间" or "发布" for "cj", "key", "post"; empty for any other kind.
QString RuleKindWord(const QString& kind);
// "MK采集规则文本", "MK中间规则文本" or "MK发布规则文本" for "cj", "key", "post".
QString RuleTextMarker(const QString& kind);

enum class RuleTextStatus {
    Empty,    // nothing was given: nothing happens
    Invalid,  // refused; message holds "无效的规则文本" and a line naming the fault
    Ok,
};

struct ParsedRuleText {
    RuleTextStatus status = RuleTextStatus::Empty;
    QString message;
    QString name;
    // Columns of the receiving table (its own spelling) with checked values; g_id and
    // name are never among them. Columns without a block or with an empty one are absent.
    QList<QPair<QString, QVariant>> values;
};

// Parses and checks a rule text of kind "cj", "key" or "post" against its table on the
// shared connection. Collection and posting rule texts of old versions are brought up
// to date first.
ParsedRuleText ParseRuleText(const QString& kind, const QString& text);

// True when a rule of the kind's table has this name (letter case as the column compares).
bool RuleNameExists(const QString& table, const QString& name);

// Writes a parsed rule in one transaction: overwrite = update the row holding
// parsed.name (its group stays); otherwise a new row in groupId named newName. The id of
// the written row goes to *id.
bool WriteImportedRule(const QString& kind, const ParsedRuleText& parsed, bool overwrite, const QString& newName,
                       const QString& groupId, qint64* id, QString* error);

}  // namespace mk
