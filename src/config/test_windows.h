#pragma once
// Windows that serve the rule editors while rules are built and checked: the pattern
// tester, the test input window (page source or a fetched page for a step test) and
// the information window the step tests print into.
#include "common/records.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace mk {

// The text a step test works on, handed back by the test input window on OK.
extern QString TestInput;

// ---- pattern tester

// A collection pattern as the tester runs it: literal text escaped, line-break runs as
// \s+, the field tags <%fileid%>, <%title%>, <%litpic%>, <%content%> as lazy groups,
// <%var%> as the lazy wildcard.
QString BuildTestPattern(const QString& ruleText);

struct PatternTestResult {
    QStringList matches;                   // whole matches
    std::vector<QStringList> subMatches;   // groups of each match
};
// Runs the pattern over the source with the project's regular-expression engine (GBK
// bytes, its work limits); letter case is ignored only with caseless. Empty pattern or
// source: *message = "源码或规则不能为空" and false.
bool RunPatternTest(const QString& ruleText, const QString& source, bool global, bool caseless,
                    PatternTestResult* result, QString* message);
// The texts of the two result memos.
QString FormatMatches(const PatternTestResult& r);
QString FormatSubMatches(const PatternTestResult& r);

class TFrm_test : public QWidget {
    Q_OBJECT
public:
    TFrm_test();
    QPlainTextEdit *memo1 = nullptr, *memo2 = nullptr, *memo3 = nullptr, *memo4 = nullptr;
    QCheckBox *chki = nullptr, *chkg = nullptr;
    QPushButton *btn_test = nullptr, *Btn_ok = nullptr;
    QWidget* RSP1 = nullptr;
    void Test();
};
// Shows the tester without blocking (one instance, kept when its opener closes). It
// follows the window that opened it last, so it takes input while that one is modal.
TFrm_test* ShowPatternTester(QWidget* opener = nullptr);
TFrm_test* PatternTester();  // null when none is open

// ---- test input window

// The Referer a test fetch sends: the current address of the first line of the rule's
// list-address field as the run takes it (its counters not advanced), else the typed
// address.
QString TestReferer(const TRDataCj& rule, const QString& url);
// Page text by the rule's code-page setting, read as the run reads its pages.
QString DecodeTestPage(const std::string& bytes, int charset);
// Fetches the page with the rule's request settings. A local file or folder is read
// only with allowLocal (the user typed or edited the address); otherwise only http,
// https and ftp addresses are fetched. False when nothing was fetched.
bool FetchTestPage(const TRDataCj& rule, const QString& url, bool allowLocal, QString* page);

class Tfrm_TestIn : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_TestIn(QWidget* parent = nullptr);
    QLabel* header = nullptr;
    QWidget* fp_url = nullptr;
    QLineEdit* mlink = nullptr;
    QPushButton* btn_get = nullptr;
    QPlainTextEdit* Mcontent = nullptr;
    QPushButton *btn_Indo = nullptr, *btn_incancel = nullptr;

    // The rule under test (owned by the caller, kept between openings).
    TRDataCj* rule = nullptr;
    // Pre-fills the address bar; a pre-filled address is fetched over the network only.
    void SetUrl(const QString& url);
    void SetContent(const QString& text);
    bool AddressTyped() const { return typed_; }
    // Fetches the address bar's page into the content box.
    void Fetch();

protected:
    void done(int r) override;

private:
    bool typed_ = false;
    bool fetching_ = false;
    QString fetched_;          // page as fetched (its own line breaks)
    bool contentEdited_ = true;
};

// ---- information window

class TFrm_info : public QWidget {
    Q_OBJECT
public:
    TFrm_info();
    QTextEdit* minfo = nullptr;
    QPushButton* btn_do = nullptr;
    void Append(const QString& text, uint32_t bgr);

protected:
    void closeEvent(QCloseEvent* e) override;
};
TFrm_info* InfoWindow();          // null when none is open
// Creates it at the bottom-left corner when needed, in front of its owner (the editor
// whose tests print into it; it closes with that editor).
TFrm_info* ShowInfoWindow(QWidget* owner = nullptr);

}  // namespace mk
