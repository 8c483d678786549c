#pragma once
// What the posting-rule editor decides without its window: the parameter grid (read
// from its stored blocks, checked and written back), the name checks of the parameter
// name fields, the code-page and translation lists (list order is not stored order),
// the exclusion of replies and simulated posting, and the tidying of typed fields.
#include <QString>
#include <QStringList>
#include <vector>

namespace mk {

// One row of the parameter grid: the parameter name and its value template.
struct ParaRow {
    QString name;
    QString value;
};
// The rows stored in paralistvalue (one named block per row, values may span lines).
std::vector<ParaRow> ReadParaRows(const QString& paralistvalue);

// The parameter names typed on the page "发布项" that the grid is checked against.
struct PostParaNames {
    QString title, content, user, password, url, files;
};
struct ParaSaveResult {
    bool ok = false;
    QString message;  // why the save was refused
    int row = -1;     // offending row (0-based) and column (0 name, 1 value)
    int column = 0;
    QString paralist;       // the names, each line ended by CR LF
    QString paralistvalue;  // one block per row, each line ended by CR LF
};
// The grid save: every row is checked in order (rows numbered from 1 in the messages);
// the first fault refuses the whole save.
ParaSaveResult SaveParaRows(const std::vector<ParaRow>& rows, const PostParaNames& names);

// The parameter value text of the import/export dialog: name + "=" + value per row,
// rows joined by CR LF + "<%~%>" + CR LF (values may hold line breaks).
QString ParaExportText(const std::vector<ParaRow>& rows);
// Reads such a text (or, without "<%~%>", one "name=value" per line). Rows without a
// name are skipped. All or nothing: a name failing the grid check gives no rows and the
// message in *error.
std::vector<ParaRow> ParseParaText(const QString& text, QString* error = nullptr);

// A typed parameter name in a grid cell: empty when good, else the message.
QString CheckGridParaName(const QString& name);
// A parameter name field (ptitle, pcontent, puser, psurl, pfiles, replyfield).
QString CheckPostFieldName(const QString& name);

// FTPserver as stored: a leading "ftp://", "http://" or "https://" removed.
QString TidyFtpServer(const QString& server);
// postreferer as stored: its first line, trimmed.
QString TidyReferer(const QString& referer);
// A list memo as stored (TransParas): every line trimmed, empty lines removed, CR LF
// between the lines.
QString TidyListLines(const QString& text);
// Ports are 1..65535; a blank gives the default.
int PortValue(const QString& text, int whenBlank, bool* ok = nullptr);

// The drop-down lists: label and stored value, in list order.
struct ListChoice {
    const char* label;
    int value;
};
const std::vector<ListChoice>& CodePageChoices();
// Translation languages of a service (0 Google, 1 Youdao).
const std::vector<ListChoice>& TranslationChoices(int service);
// List index of a stored value, -1 when absent.
int ChoiceIndex(const std::vector<ListChoice>& list, int value);

// Replies and simulated posting exclude each other. The state of the two switches and
// which controls are usable.
struct PostSwitchState {
    bool isreply = false;
    bool isloginpost = false;
    bool urlReplyOn = false;     // URLreply
    bool loginFieldsOn = false;  // postaddurl, postcookies, postreferer
};
// On showing a row: replies win over simulated posting when both are stored on.
PostSwitchState PostSwitchesShown(bool isreply, bool isloginpost);
// After a click on one switch ("isreply" or "isloginpost") to the new state.
PostSwitchState PostSwitchClicked(const PostSwitchState& before, const QString& which, bool on);

}  // namespace mk
