#pragma once
// Synonym replacement and sentence shuffling of one text on the synonym worker thread;
// the calling step waits with message pumping until the job is done.
#include <QString>

namespace mk {

// The text rewritten with the synonym table `synword` and the shuffle level; the text
// unchanged when there is nothing to do.
QString RunSynonymJob(const QString& text, const QString& synword, int psortlevel);

}  // namespace mk
