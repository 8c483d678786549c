#pragma once
// Reading an article record the way the steps need it: the page text and address of a
// page level (empty outside the fetched levels) and a data item by name.
#include "common/records.h"

#include <QString>
#include <QStringView>
#include <string>

namespace mk {

QString PageTextOf(const TRDataFile& article, int level);
std::string PageUrlOf(const TRDataFile& article, int level);
TRParaItem* FindItem(TRDataFile& article, const QString& name);
// The collection rule's link attributes as one pattern alternative ("src|href").
QString UrlAttrAlternatives(const TRDataCj& rule);
// True when the posting rule translates and lists the field of that name in TransParas
// (",name," ignoring the case of ASCII letters; the name is taken as it stands).
bool TranslatesField(const TRDataPost& post, QStringView name);

}  // namespace mk
