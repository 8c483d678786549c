#pragma once
// The processing-rule editor "中间配置": keyword and sensitive-word lists, the synonym
// table with its entry count and paragraph shuffle level, and the picture watermark with
// a preview. Built on the common rule-editor pattern; decisions live in mg_logic.h.
#include "config/mg_logic.h"
#include "config/rule_editor.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <functional>

namespace mk {

class TFrm_pz_mg : public RuleEditor {
    Q_OBJECT
public:
    explicit TFrm_pz_mg(QWidget* parent = nullptr);

    void btn_loginClick();     // "导入词表"
    void RzButton1Click();     // "导出词表"
    void btn_imgpathClick();   // "浏览.."
    void PositionClick(int position);
    void UpdatePreview();

    // File choices (tests answer them): the synonym file to open or save (save = true,
    // suggested name given), the logo picture. Empty result = cancelled. Empty hooks
    // show the file dialogs.
    std::function<QString(bool save, const QString& suggested)> pickSynonymFile;
    std::function<QString()> pickLogo;

    QTabWidget* Pages = nullptr;
    QPlainTextEdit *keytitle = nullptr, *keycontent = nullptr, *mgtitle = nullptr, *mgcontent = nullptr,
                   *Synword = nullptr;
    QLabel* Lsynwordnum = nullptr;
    QSpinBox* usenum = nullptr;
    QSpinBox* psortlevel = nullptr;
    QCheckBox* DBimgmark = nullptr;
    QLineEdit* DBimgmarkfilename = nullptr;
    QButtonGroup* positions = nullptr;
    QSlider* Alphabar = nullptr;
    QDoubleSpinBox* logow = nullptr;
    QDoubleSpinBox* logoh = nullptr;
    QLabel* ImgView = nullptr;

protected:
    void FieldsShown() override;
    // The number edits (usenum, logow, logoh) take typed numbers only: the wheel and the
    // arrow keys do not step them. The shuffle spinner steps.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* MemoPage(const QString& hint, const QString& l1, QPlainTextEdit*& m1, const QString& c1, bool list1,
                      const QString& l2, QPlainTextEdit*& m2, const QString& c2, bool list2, const QString& helpKey);
    QWidget* SynonymPage();
    QWidget* WatermarkPage();
    QWidget* HelpButton(const QString& which, QWidget* parent);
    void Store(const QString& column, const QVariant& v);

    QImage logo_;
};

// Opens the processing-rule editor modally on Settings.recmg.
void ShowKeyEditor(QWidget* parent);

}  // namespace mk
