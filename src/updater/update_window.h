#pragma once
// The update window of gorvi: release notes and messages, the progress line, the
// "立即更新" button whose tag chooses its action, "取消", and the one-second watchdog.
// The window only holds widgets and their wiring; the check, the listing and the
// update run are plain routines (update_list.h, update_run.h) that drive it.
#include <QColor>
#include <QDomDocument>
#include <QLabel>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

namespace mk {

// One file to install.
struct TRdownfile {
    QString name;
    QString path;
    uint8_t umod = 0;
    uint8_t compress = 0;
    int64_t size = 0;
    QString url;
    QString type;
    QString sha256;
};

// The state message: its text breaks at word boundaries and, where a word is longer
// than a line (a long file name), inside the word, so every character shows. The
// lines it paints are the ones Lines gives.
class MessageLabel : public QLabel {
public:
    explicit MessageLabel(QWidget* parent);

    // One laid-out line: the characters of the text it holds, and where it stands
    // inside the label's contents.
    struct Line {
        int start = 0;
        int length = 0;
        QRectF rect;
    };
    // The text laid out in lines no wider than width.
    std::vector<Line> Lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class Tfrm_update : public QWidget {
public:
    Tfrm_update();
    ~Tfrm_update() override;

    // Components.
    QTextEdit* rlog = nullptr;
    QWidget* pan_pb = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lab_pb = nullptr;
    MessageLabel* Lab_msg = nullptr;
    QProgressBar* PBar = nullptr;
    QPushButton* btn_update = nullptr;
    QPushButton* btn_cancel = nullptr;
    QTimer* Timer1 = nullptr;
    QDomDocument infoxml;

    // The files of the listed releases and the counts of the update run.
    std::vector<TRdownfile> UpdFiles;
    int UpdFileTotal = 0;
    int64_t UpdHighestVer = 0;

    int UpdateTag() const { return tag_; }
    void SetUpdateTag(int tag) { tag_ = tag; }

    // Window helpers.
    void ShowFailure(const QString& text);
    void ShowStepError(const QString& text);
    void AddLogLine(const QString& text, QColor colour);
    void ClearLog();
    void SetMessage(const QString& text, QColor colour, bool asHint = false);
    void SetCounter(const QString& text, QColor colour);
    // The state message's row holds all its lines: when three do not suffice it grows
    // up into the log, and with the log at its smallest the window grows.
    void FitMessageRow();

    // Whether the texts go to standard error too (automatic mode, or no display).
    static bool EchoToStderr();

    // The check is reading the update information: 立即更新 cannot be pressed and the
    // empty log says what is going on. Ended by the check's outcome.
    void ShowReading(bool reading);

    // True once the window has been closed (the run it started is cancelled).
    bool Closed() const { return closed_; }
    // Called when the window has closed (the program body ends the updater there).
    std::function<void()> OnClosed;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void onUpdateClicked();
    int tag_ = 0;
    bool firstActivation_ = true;
    bool closed_ = false;
};

// True when no display can show a message box (offscreen or minimal platform).
bool HeadlessDisplay();

// Window routines.
void CheckUpdates(Tfrm_update& w);
void ShowNoUpdate(Tfrm_update& w);
void StartMainProgram();

// A box "提示" of the updater (information icon, OK, and Cancel when okCancel): owned
// by owner (the update window, or none), it opens in front of it, on top and modal, and
// takes the input. True for OK.
bool ShowUpdaterBox(QWidget* owner, const QString& text, bool okCancel);

}  // namespace mk
