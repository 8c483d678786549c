#pragma once
// Page levels and tidy groups of a collection rule as the editor handles them: the
// level and group saves over their named blocks, level deletion, items not on any
// level, the find/replace pairs of a group, group copies, presets and export text.
// Plain functions over texts.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace mk {

// The page columns of a rule row.
struct CjPageColumns {
    QString pagesname;
    QString pagesitem;
    QString pagesrule;
    QString pagesurl;
};

// prefix + the smallest n from 1 whose name is not in the list ("新页面1", "新整理组2").
QString NextFreeName(const QString& prefix, const QStringList& names);

// Item names (lines of userparaname) that no level lists, case ignored.
QStringList UnassignedItems(const QString& userparaname, const QString& pagesitem);

// The result of a save: saved, or the message that stopped it (nothing changed then).
struct CjBlockSave {
    bool saved = false;
    QString message;
    QString name;
    int badRow = -1;  // tidy groups: the row (0-based) whose find text is empty
};

// Saves level `row` of `levels` under `name` with its items, next-level pattern and
// address template. Every check runs before anything changes.
CjBlockSave SavePageBlocks(CjPageColumns& cols, QStringList& levels, int row, const QString& name,
                           const QStringList& items, const QString& rule, const QString& url);

// Deletes the last level when it is the selected one; message when refused.
QString DeleteLastLevel(CjPageColumns& cols, QStringList& levels, int row);

// One find/replace pair of a tidy group.
using TidyPair = std::pair<QString, QString>;
// The pairs of a group's block content (CR LF inside cells kept).
std::vector<TidyPair> ParseTidyGroup(const QString& content);
// Saves group `row` of `groups` under `name` with its pairs into zhengliname/zhengliitem.
CjBlockSave SaveTidyGroupBlocks(QString& zhengliname, QString& zhengliitem, QStringList& groups, int row,
                                const QString& name, const std::vector<TidyPair>& pairs);
// Copies a group: "复制于" + name, then with 1, 2, ... when taken. Returns the new name.
QString CopyTidyGroup(QString& zhengliname, QString& zhengliitem, QStringList& groups, int row);
// Deletes group `row`.
void DeleteTidyGroup(QString& zhengliname, QString& zhengliitem, QStringList& groups, int row);
// Find texts a preset adds (0 = the default set, 1..15 the single presets 2..16).
QStringList TidyPresetFinds(int preset);
// A group's text for export: each "<%~%>" on a line of its own.
QString TidyGroupExportText(const QString& zhengliitem, const QString& name);

}  // namespace mk
