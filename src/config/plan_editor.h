#pragma once
// The plan editor "方案设定": plans grouped in a tree, each joining a collection, a
// processing and a posting rule with its timing, duplicate check and file options. Built
// on the common rule-editor pattern; the decisions it makes live in plan_logic.h.
#include "config/plan_logic.h"
#include "config/rule_editor.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <functional>
#include <map>

namespace mk {

// What the plan editor reaches outside the configuration windows; the program body fills
// these. Empty hooks do nothing.
struct PlanEditorLinks {
    // Open the rule editors on Settings.reccj / recmg / recpost (they store the rule
    // they end on back into the same field).
    std::function<void(QWidget* parent)> cjEditor;
    std::function<void(QWidget* parent)> mgEditor;
    std::function<void(QWidget* parent)> postEditor;
    // Ids of the plans ticked in the main window's plan tree.
    std::function<QStringList()> tickedPlans;
    // Rebuild the main window's plan tree, keeping the plans of Settings.recplansel ticked.
    std::function<void()> plansChanged;
    // The daily runs of plans were changed and their counters written: the main window
    // ticks again a plan waiting for the next day that has runs again.
    std::function<void()> dailyRunsChanged;
};
PlanEditorLinks& PlanLinks();

// A rule chooser: group headers with their rules; only a rule can be chosen, from the
// list or by the keys on the closed chooser, which pass over the headers. The stored id
// of the chosen rule, or empty when none is shown.
class RuleChooser : public QComboBox {
    Q_OBJECT
public:
    explicit RuleChooser(QWidget* parent = nullptr);
    void Fill(const std::vector<RuleChoice>& rows);
    // Shows the rule with this id; blank when it is not listed.
    void SelectId(const QString& id);
    QString CurrentId() const;
    bool HasRule(const QString& id) const;
    // Whether the rule just activated was picked from the dropped-down list (the list
    // closing up on it), not stepped to by a key or the wheel on the closed chooser.
    bool PickedFromList() const { return fromList_; }
    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    // A click on a group header in the open list chooses nothing; the list stays open.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool fromList_ = false;
};

class TFrm_plan : public RuleEditor {
    Q_OBJECT
public:
    explicit TFrm_plan(QWidget* parent = nullptr);
    bool Init() override;

    // LoadRuleCombos: kind empty for all three, or "cj", "mg", "post".
    void LoadRuleCombos(const QString& kind = QString());
    void LoadSchedule();
    void SaveSchedule();
    void UpdateTimeControls();
    void UpdateTimeNote();
    // The rule buttons: kind "cj", "mg" or "post".
    void RuleButtonClick(const QString& kind);
    // A rule chosen in a chooser: stored in the plan; picked from the list (the close-up)
    // a collection or posting rule is also checked, a failing check told in a box.
    void RuleChosen(const QString& kind, bool fromList = true);
    void ChooseFolder();

    bool Apply() override;
    void DeleteSelected() override;
    // Closing (OK, Cancel, the window's close box): what the close handler does. 取消
    // writes nothing of the plans and reads the settings again only when this opening
    // stored something.
    void done(int r) override;

    QTabWidget* Pages = nullptr;
    RuleChooser* tc_cj = nullptr;
    RuleChooser* tc_mg = nullptr;
    RuleChooser* tc_post = nullptr;
    QToolButton* TB_cj = nullptr;
    QToolButton* TB_mg = nullptr;
    QToolButton* TB_post = nullptr;
    QSpinBox* plandelay = nullptr;
    QSpinBox* dayaction = nullptr;
    QSpinBox* postnum = nullptr;
    QCheckBox* forcepost = nullptr;
    QButtonGroup* dbsort = nullptr;
    QCheckBox* selfchk = nullptr;
    QButtonGroup* chkmode = nullptr;
    QCheckBox* keepfilename = nullptr;
    QCheckBox* deldownfile = nullptr;
    QLineEdit* prename = nullptr;
    QLineEdit* filepath = nullptr;
    QPushButton* btn_filepath = nullptr;
    QButtonGroup* ymdir = nullptr;
    QCheckBox* delerrfile = nullptr;
    QCheckBox* istime = nullptr;
    QTimeEdit* Timestart = nullptr;
    QTimeEdit* Timeend = nullptr;
    QLabel* TimeNote = nullptr;  // beside the end time: "次日" for a window over midnight
    std::array<QCheckBox*, 7> week{};

protected:
    void FieldsShown() override;
    void ItemAdded(const QString& itemId) override;
    void ItemRenamed(const QString& itemId) override;
    void ItemMoved(const QString& itemId) override;

private:
    QWidget* BuildGeneralPage();
    QWidget* BuildFilePage();
    QWidget* BuildTimePage();
    QSpinBox* NumberEdit(const QString& column);
    QButtonGroup* RadioGroup(QWidget* box, const QStringList& items, const QList<int>& values, const QString& column,
                             int columns);
    RuleChooser* Chooser(const QString& kind) const;
    void Edited() { ApplyButton()->setEnabled(true); }
    // Writes the pending edits, then acts on the saved values that changed: unposted
    // articles of a plan whose collection rule changed, daily counters.
    bool WriteAndAct();
    void ClosePlanEditor();

    struct Saved {
        qint64 rulecj = 0;
        int dayaction = 0;
    };
    // The stored collection rule and daily limit of every plan, read to the end (no read
    // of the connection stays open); false with *error when they cannot be read.
    static bool ReadPlanValues(std::map<qint64, Saved>& out, QString* error);
    // The same values as the editor's rows hold them (just written).
    std::map<qint64, Saved> WrittenPlanValues() const;
    std::map<qint64, Saved> saved_;
    bool created_ = false;
    bool closing_ = false;
    // Something of the plans was stored in this opening (应用, a new plan or a copy, a
    // delete): the settings record is read again at the close.
    bool stored_ = false;
};

// Opens the plan editor modally on Settings.recplan.
void ShowPlanEditor(QWidget* parent);

}  // namespace mk
