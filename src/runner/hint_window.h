#pragma once
// The hint (tool tip) style of the whole program: a hint shows at once, over any window
// of the program whether it is the active one or not, stays five seconds, is drawn as
// plain text on one line ("&" is an ordinary character, no mnemonic underline, no word
// wrap) in the given font at 9 points.
#include <QObject>
#include <QString>

class QFont;

namespace mk {

class TMkHintWindow : public QObject {
public:
    explicit TMkHintWindow(QObject* parent = nullptr) : QObject(parent) {}
    // The rich text a hint is shown as: the text escaped, kept on its lines.
    static QString HintMarkup(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the hint style for the application (once; later calls change the font).
void InstallHintWindow(const QFont& windowFont);

constexpr int kHintShowMs = 5000;

}  // namespace mk
