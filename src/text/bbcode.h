#pragma once
// HTML to BBCode for forum-type target sites: the posting step converts an article's
// HTML when its posting rule asks for it. GBK byte text in and out.
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace mk {

std::string HtmlToUbb(std::string_view html);
// The same on wide text (a translated value that may hold characters GBK lacks).
QString HtmlToUbbW(QStringView html);

}  // namespace mk
