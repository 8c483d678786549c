#pragma once
// Link completion inside cut-out link lists and page texts: relative links become
// absolute against the address of the page they were cut from (see CompleteLink in
// urlutil.h). Links with a scheme and local paths are never rewritten.
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace mk {

// Completes every line of a link list (one link a line) against the page address (see
// CompleteLink in urlutil.h), trims the whole and joins the lines with "#-0-#". False, with
// the list unchanged, when the page address or the list is blank or the page address has
// no site root.
bool AbsolutizeLinkList(std::string_view pageUrl, std::string& list);
bool AbsolutizeLinkList(std::string_view pageUrl, QString& list);

// Completes the links of the attributes named by urlAttrs ("src|href": the collection
// rule's attribute lines joined with "|", a pattern alternative) inside a page text.
// Links with a scheme, local paths and links holding (ignoring case) any non-blank line of
// keepLines are left alone. False when urlAttrs, the page address or the text is blank, the
// page address has no site root, or no attribute matches.
bool AbsolutizeHtmlLinks(std::string_view pageUrl, QString& text, QStringView urlAttrs,
                         QStringView keepLines);

}  // namespace mk
