#pragma once
// Message boxes of the main program. Without a display nobody could answer a box, so
// there its text goes to the work log and to standard error instead; a box shown
// while a run step is active never blocks the step (it is shown without a modal loop).
#include <QString>

class QWidget;

namespace mk {

// True on a platform without a real screen (offscreen, minimal).
bool HeadlessPlatform();

// An information box with the application title. Blocks only when no step is running
// and a display exists.
void ShowMessage(QWidget* parent, const QString& text);

// The refusal of a manual start while a step runs.
extern const QString RefusalWhileRunning;  // "正在执行采集，请停止后使用本项！"

}  // namespace mk
