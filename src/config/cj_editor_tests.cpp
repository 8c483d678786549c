// The collection-rule editor's step-test buttons: one test at a time on the rule as typed
// (its pending edits written first, without the field checks of 应用), with the editor's
// buttons and tree locked while it runs.
#include "config/cj_editor.h"
#include "config/cj_tests.h"
#include "config/test_windows.h"
#include "config/ui_helpers.h"
#include "storage/records.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>

namespace mk {

bool TFrm_pz_cj::WriteForStepTest() {
    // The test buttons are tool buttons: a click on one leaves the field being edited
    // where it is, so no exit check of that field runs. A data item's save from an
    // earlier leave that has not yet told its outcome tells it now, before the test.
    FinishDataItemLeave();
    if (closed_ || !Rules()->HasCurrent()) return false;
    // The row's pending edits are written as they stand, and the test runs the step on
    // them as the run reads them back. The field checks of 应用 and 确定 take no part (a
    // new rule's empty list of link attributes must not keep its first test from running).
    // Write and read wait for another program once, together, a moment only: a hold is
    // told in the program's words and decides nothing (the edits stay pending, the test
    // is not run, and the same button runs it once the database is free); only a write the
    // database refuses on its own account ends the test with 保存失败.
    const bool pending = Rules()->HasPending();
    bool written = !pending;
    bool loaded = false;
    QString error;
    testRule_ = TRDataCj();
    const UserWrite done = RunUserWrite([&] {
        if (pending && !(written = Rules()->Write(&error))) return false;
        return loaded = LoadCjRule(QString::number(Rules()->CurrentId()), testRule_);
    });
    if (pending && written) ApplyButton()->setEnabled(false);  // nothing left to apply
    if (done == UserWrite::Held || testRule_.Held) {
        testRule_ = TRDataCj();
        ShowInfo(this, written ? DatabaseHeldCommandText : DatabaseHeldText);
        return false;
    }
    if (!written) {
        ShowInfo(this, QStringLiteral("保存失败") + (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error));
        return false;
    }
    return loaded;
}

void TFrm_pz_cj::RunStepTest(const QString& button) {
    if (testing_ || !Rules()->HasCurrent()) return;
    if (!HasStepTest(button) && button != u"TB13") return;
    auto text = [this](const char* name) { return static_cast<QLineEdit*>(Control(QLatin1String(name)))->text(); };
    auto memo = [this](const char* name) {
        return PatternFromMemo(MemoText(static_cast<QPlainTextEdit*>(Control(QLatin1String(name)))));
    };
    testing_ = true;
    // Every test button first closes the output of the test before, also when its own test
    // ends at a message before it prints anything.
    if (TFrm_info* info = InfoWindow()) info->close();
    const bool written = WriteForStepTest();
    if (!written || closed_) {
        testing_ = false;
        return;
    }
    SetTestOwner(this);
    QList<QWidget*> locked{OkButton(), ApplyButton(), CancelButton(), Tree()};
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it)
        if (it.key().endsWith(QStringLiteral("_1"))) locked << it.value();
    QList<QPointer<QWidget>> disabled;
    for (QWidget* w : locked)
        if (w && w->isEnabled()) {
            w->setEnabled(false);
            disabled << w;
        }
    {
        if (button == u"TB13") {
            // The group as shown in the grid, saved or not.
            std::vector<std::pair<QString, QString>> pairs;
            for (int r = 0; r < grid_->rowCount(); ++r) {
                auto cell = [this, r](int c) { return grid_->item(r, c) ? grid_->item(r, c)->text() : QString(); };
                pairs.emplace_back(cell(0), cell(1));
            }
            int bad = -1;
            RunTidyTest(testRule_, static_cast<QLineEdit*>(Control(QStringLiteral("zlname")))->text(), pairs, &bad);
            if (bad >= 0) grid_->setCurrentCell(bad, 0);
        } else if (button == u"TB5") {
            // The item as shown; its tidy group as stored.
            RunDataItemTest(testRule_, items_->currentRow() < 0 ? QString() : text("itemname"), memo("itemrule"),
                            ItemOptionsShown());
        } else if (button == u"TB11" || button == u"TB12") {
            RunNextLevelTest(testRule_, pageList_->currentRow() < 0 ? QString() : text("pagesname"), memo("pagesrule"),
                             MemoText(static_cast<QPlainTextEdit*>(Control(QStringLiteral("pagesurl")))),
                             button == u"TB12");
        } else {
            RunStepTestOf(testRule_, button);
        }
    }
    for (const QPointer<QWidget>& w : disabled)
        if (w) w->setEnabled(true);
    testing_ = false;
}

}  // namespace mk
