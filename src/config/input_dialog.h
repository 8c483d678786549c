#pragma once
// The input dialog that asks for the parameters of one tag or for one line of text.
// Modes: 1 one line, 2 several lines, 3 number sequence, 4 inner loop sequence,
// 5 time format, 6 position count, 7 one masked line (the lock prompt). The answer
// travels in InputText (CR LF line breaks); Cancel leaves it empty.
#include "config/field_exit.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <functional>

namespace mk {

extern QString InputText;

enum InputMode : int {
    kInputLine = 1,
    kInputLines = 2,
    kInputSequence = 3,
    kInputLoopSequence = 4,
    kInputTimeFormat = 5,
    kInputPosition = 6,
    kInputPassword = 7,
};

// Sets the mode of the next input dialog.
void SetInputMode(int mode);
int CurrentInputMode();

// The answers of the sequence and position modes, from the texts of their fields.
// False (with the field to correct: 1 start, 2 end) when start or end is not a whole number.
bool SequenceInputText(bool loop, const QString& start, const QString& end, const QString& step, QString* out,
                       int* badField = nullptr);
QString PositionInputText(const QString& minText, const QString& maxText);

class TInputDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInputDlg(QWidget* parent = nullptr);

    QLabel* ltip = nullptr;
    QLineEdit* msg = nullptr;
    QPlainTextEdit* msgmult = nullptr;
    QWidget* pan3 = nullptr;
    QLineEdit* Estart = nullptr;
    QLineEdit* Eend = nullptr;
    QLineEdit* Estep = nullptr;
    QCheckBox* Eloop = nullptr;
    QWidget* Pantime = nullptr;
    QWidget* panrp = nullptr;
    QLineEdit* Emin = nullptr;
    QLineEdit* Emax = nullptr;

    int Mode() const { return mode_; }
    // OK: sets InputText by mode; false (dialog stays open) when a field must be corrected.
    bool Ok();
    // Cancel, Esc and the close box: InputText cleared.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void LayoutForMode();
    // The refusal of a start or end number that is no whole number (empty: none).
    FieldExits::Tell NumberRefusal(QLineEdit* e);
    FieldExits* exits_ = nullptr;
    int mode_ = 1;
};

// Shows the input dialog modally in a mode with a prompt; returns InputText (empty on
// Cancel). With `confirmed`, it tells OK (also with nothing typed) from Cancel. Tests
// replace the dialog through AskInputHook (a null answer is a Cancel).
extern std::function<QString(int mode, const QString& prompt)> AskInputHook;
QString AskInput(QWidget* parent, int mode, const QString& prompt, bool* confirmed = nullptr);

}  // namespace mk
