// The collection-rule editor's step-test buttons: one test at a time on the stored rule,
// with the editor's buttons and tree locked while it runs.
#include "config/cj_editor.h"
#include "config/cj_tests.h"
#include "storage/records.h"

#include <QLineEdit>
#include <QPointer>

namespace mk {

void TFrm_pz_cj::RunStepTest(const QString& button) {
    if (testing_ || !Rules()->HasCurrent()) return;
    if (!HasStepTest(button) && button != u"TB13") return;
    testing_ = true;
    QList<QWidget*> locked{OkButton(), ApplyButton(), CancelButton(), Tree()};
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it)
        if (it.key().endsWith(QStringLiteral("_1"))) locked << it.value();
    QList<QPointer<QWidget>> disabled;
    for (QWidget* w : locked)
        if (w && w->isEnabled()) {
            w->setEnabled(false);
            disabled << w;
        }
    // The stored rule only: unsaved edits of the row are not tested and not written.
    testRule_ = TRDataCj();
    if (LoadCjRule(QString::number(Rules()->CurrentId()), testRule_)) {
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
        } else {
            RunStepTestOf(testRule_, button);
        }
    }
    for (const QPointer<QWidget>& w : disabled)
        if (w) w->setEnabled(true);
    testing_ = false;
}

}  // namespace mk
