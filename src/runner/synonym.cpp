// Entry point of the synonym worker. Until the worker exists the text passes unchanged.
#include "runner/synonym.h"

namespace mk {

QString RunSynonymJob(const QString& text, const QString& synword, int psortlevel) {
    (void)synword;
    (void)psortlevel;
    return text;
}

}  // namespace mk
