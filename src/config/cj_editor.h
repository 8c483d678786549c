#pragma once
// The collection-rule editor: the rule tree of kind "cj" with the rule's fields on eight
// tabs, the checks run by Apply, OK and closing, the exit trims of its fields, the login
// for cookies and the list-address builder. The decisions live in config/cj_fields.h.
#include "common/records.h"
#include "config/cj_fields.h"
#include "config/cj_items.h"
#include "config/field_exit.h"
#include "config/help_texts.h"
#include "config/rule_editor.h"

#include <QButtonGroup>
#include <QBoxLayout>
#include <QHash>
#include <QListWidget>
#include <QTableWidget>
#include <QSet>
#include <QTabWidget>
#include <QToolButton>
#include <QPointer>
#include <optional>

namespace mk {

class TFrm_pz_cj : public RuleEditor {
    Q_OBJECT
public:
    explicit TFrm_pz_cj(QWidget* parent = nullptr);
    ~TFrm_pz_cj() override;

    // Controls by their names ("DBMUrllist", "dbgetnum", "btn_login", "Image1", ...).
    QWidget* Control(const QString& name) const;
    QTabWidget* Pages() const { return pages_; }
    QTabWidget* PagingPages() const { return paging_; }

    // Ids of the rules whose list, paging, download or cookie fields were changed.
    const QSet<qint64>& EditedRules() const { return edited_; }
    // The current rule as stored (reloaded when the row changes and on OK).
    const TRDataCj& TestRule() const { return testRule_; }

    // Runs the field checks on the current row; a failure brings its tab to the front,
    // focuses and selects its memo and shows the message. The tidied texts are kept.
    bool ValidateFields();
    // Apply: the field checks, then the pending changes written whatever they found.
    bool ApplyCj();
    // Cancel: the pending edit dropped and the window closed without the field checks.
    void CancelAndClose() override;
    bool LeaveFieldForTree() override;
    // Shows the current row in the fields that are not plain bindings, fills the login
    // address of that row and reloads the stored rule (run whenever the fields show a
    // row, after the plain bindings).
    void ShowRow();
    // Paging tab enabling by the stored subpageflag.
    void EnablePaging();
    // Commands.
    void AddAutoList();
    void Login();
    void ShowHelpOf(const QString& icon);

    // Data items (the tab "数据项").
    void ReloadDataItems();
    void ShowDataItem();
    // Saves the selected item and tells at once what came of it (a refusal, or the 采集页
    // tab when no page lists the item).
    bool SaveDataItem();
    void AddDataItem();
    void DeleteDataItems();
    // Page levels and tidy groups (the tabs "采集页" and "数据整理").
    void ReloadPages();
    void ShowPage();
    bool SavePage();
    // Both "所属采集页" lists get the levels as their items.
    void FillPageLists();
    void ReloadTidyGroups();
    void ShowTidyGroup();
    bool SaveTidyGroup();
    // Runs the step test of a tag button ("TB2" ...) on the rule as typed: the row's
    // pending edits are written first, without the field checks (only a write the
    // database refuses stops the test). One test at a time, with the test buttons, OK,
    // Apply, Cancel and the tree disabled while it runs.
    void RunStepTest(const QString& button);
    bool Testing() const { return testing_; }
    // Inserts a tag at the caret of a field; `once` refuses a tag the field holds already.
    void InsertTag(QPlainTextEdit* target, const QString& tag, bool once);

    // The exit checks of the fields (one-line trims, pattern checks, the checked memos,
    // the paging counters, the number limits, the level and tidy-group saves).
    FieldExits* Exits() const { return exits_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void FieldsShown() override { ShowRow(); }
    // The level and the tidy group shown keep what was typed into them until their 保存
    // (or until their name field is left).
    bool WriteHeldEdits() override;
    void DropHeldEdits() override;
    void HoldPage();
    void HoldTidyGroup();
    // Stores the tidy group shown when it holds changes, before a command shows another
    // group or reads the groups again; false when its save refuses (told, group kept).
    bool StoreHeldTidyGroup();
    // The same for the level shown (its name field focused with the message).
    bool StoreHeldPage();
    // A level chosen in the list: the one shown stored first.
    void ShowChosenPage();
    // A group chosen in the list: the one shown stored first.
    void ShowChosenTidyGroup();
    void done(int r) override;

private:
    QWidget* BuildBasicTab();
    QWidget* BuildListTab();
    QWidget* BuildItemsTab();
    QWidget* BuildPagesTab();
    QWidget* BuildPagingTab();
    QWidget* BuildDownloadTab();
    QWidget* BuildTidyTab();
    QWidget* BuildLoginTab();

    QPlainTextEdit* Memo(const QString& name, const QString& column, bool oneLine = false);
    QLineEdit* NumberEdit(const QString& name, const QString& column, qint64 min, qint64 max, int maxLen,
                          qint64 blank);
    QCheckBox* Check(const QString& name, const QString& column, const QString& caption);
    QButtonGroup* Radio(const QString& name, const QString& column, const QString& title, const QStringList& items,
                        QWidget** box);
    QToolButton* HelpIcon(const QString& name);
    void MarkEdited();
    void ShowCustomFields();
    // Registers the exit checks of the fields with exits_.
    void GuardExits();
    // The exit check of a field (FieldExits::Check): empty when it may be left for next.
    FieldExits::Tell ExitOf(QWidget* w, QWidget* next);
    // The level and the tidy group shown, stored from the fields: the message that
    // refused the save, empty when saved (or nothing shown).
    QString StorePage();
    QString StoreTidyGroup(int* badRow);
    void TellTidyRefusal(const QString& message, int badRow);
    // Presses the 保存 of the level, tidy group or data item shown when it is the
    // default button and enabled; false when there is none.
    bool PressShownSave();
    // Makes a 保存 take Enter while its tab is shown (on) or no longer.
    void TakeEnter(QPushButton* save, bool on);
    void ReplaceMemo(QPlainTextEdit* memo, const QString& crlfText);
    // Before a step test: writes the pending edits of the row as they stand and reads the
    // rule back into the test rule; false when the test cannot run (a refused write told
    // with the database's message, another program's hold told in the program's words).
    bool WriteForStepTest();
    void SetRowValue(const QString& column, const QVariant& v);

    QTabWidget* pages_ = nullptr;
    QTabWidget* paging_ = nullptr;
    QWidget* logicTab_ = nullptr;
    QWidget* collectTab_ = nullptr;
    void BuildTagButton(QBoxLayout* into, const QString& name, const QString& target,
                        const QList<std::tuple<QString, QString, bool>>& items);
    void ApplyItemEnabling();
    void ItemOptionClicked(const QString& box);
    CjItemOptions ItemOptionsShown() const;
    // What a save of the selected item came to.
    struct ItemSaveOutcome {
        qint64 rule = 0;          // the rule row saved into
        int row = -1;             // the line saved; -1: nothing to save
        CjItemSave save;          // saved, or why not
        bool unassigned = false;  // saved with a pattern that no page lists
        QPointer<QWidget> from;   // the field whose leave it was
    };
    ItemSaveOutcome StoreDataItem();
    // True when it told the user something (a box came up). An item saved on no level is
    // noted, and with `toPages` the tab 采集页 is shown with the item chosen there; without,
    // a command that follows goes on.
    bool TellDataItemSave(const ItemSaveOutcome& o, bool toPages = true);
    // Leaving the pattern, the tidy group or an option of the item saves it at once, so a
    // click on another item keeps the edits; what the save tells waits until the input
    // that left has done its work (FinishDataItemLeave, true when a box came up).
    // A leave whose save refuses holds back the rest of the input that left (the click
    // does nothing) and, once that is through, brings the item's tab and the field back
    // with the box.
    void LeaveDataItem(QWidget* from);
    bool FinishDataItemLeave();
    // The same for a command that left the item (a shortcut of the tree, 确定, the close
    // box): true when the save refused, which stops the command; an item on no level is
    // only noted, and the command goes on.
    bool ItemLeaveStopsCommand();
    // Both: `refused` tells whether the save refused.
    bool FinishDataItemLeave(bool toPages, bool* refused);
    void HoldItemInput(bool hold);

    QListWidget* items_ = nullptr;
    QListWidget* pageList_ = nullptr;
    QListWidget* pageItems_ = nullptr;
    QListWidget* freeItems_ = nullptr;
    QListWidget* groupList_ = nullptr;
    QTableWidget* grid_ = nullptr;
    FieldExits* exits_ = nullptr;
    QHash<QString, QWidget*> controls_;
    QHash<QWidget*, QString> columns_;
    QHash<QString, QButtonGroup*> radios_;  // column -> group
    QSet<qint64> edited_;
    TRDataCj testRule_;
    bool showing_ = false;
    bool closed_ = false;
    bool pageHeld_ = false;  // the level shown has changes its 保存 has not stored
    bool tidyHeld_ = false;  // the tidy group shown likewise
    int shownPageRow_ = -1;  // the level the page fields show
    int shownTidyRow_ = -1;  // the tidy group the name and the grid show
    bool cancelling_ = false;
    bool testing_ = false;
    std::optional<ItemSaveOutcome> leftItem_;  // a leave's save still to be told
    // Focus moves of the telling (the box, the tab switch, the focus brought back from the
    // control a refused click reached) leave nothing: no second save, no second box.
    bool tellingItem_ = false;
};

// Opens the collection-rule editor modally (created on each opening, freed at close).
void ShowCjEditor(QWidget* parent);

// The help text of an icon of the editor (help_texts.h).
using CjHelp = HelpText;

}  // namespace mk
