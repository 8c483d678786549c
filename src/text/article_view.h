#pragma once
// The article as the data-tag replacement and the tidy groups see it: the run record of
// the article being processed (listlink, WorkTitle, link, litpic, paras and the data
// items with their name, value and used flag).
#include "common/records.h"

namespace mk {

using ArticleView = TRDataFile;
using ArticleItemView = TRParaItem;

}  // namespace mk
