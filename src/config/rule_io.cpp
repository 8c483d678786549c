// The rule import/export dialog and the checks of its import modes.
#include "config/rule_io.h"

#include "config/rule_editor.h"
#include "config/ui_helpers.h"
#include "platform/text.h"
#include "storage/rule_library.h"
#include "storage/rule_tree.h"
#include "text/codec.h"

#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QHBoxLayout>

namespace mk {

namespace {

// Line break used for every line the dialog and the saved files hold; the memos convert it at the
// widget.
const QString kCrLf = QStringLiteral("\r\n");

// Markers such as <%~%> and <%br%> are matched in any letter case, so "<%BR%>" is handled like
// "<%br%>".
QString ReplaceAllCi(QString s, const QString& from, const QString& to) {
    return s.replace(from, to, Qt::CaseInsensitive);
}

}  // namespace

QString RuleIOCaption(int mode) {
    static const char16_t* captions[] = {
        u"整理规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件",
        u"导入整理规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件",
        u"采集规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件",
        u"导入采集规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件",
        u"中间规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件",
        u"导入中间规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件",
        u"发布规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件",
        u"导入发布规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件",
        u"导出参数取值，请复制文本或点击“文件”菜单保存为文件",
        u"导入参数取值，请粘贴文本或点击“文件”菜单打开文件"};
    // Odd modes are exports and even modes are imports of the same data, in pairs 1/2, 3/4 … 9/10;
    // any mode outside 1..10 gets an empty caption.
    return mode >= 1 && mode <= 10 ? QString::fromUtf16(captions[mode - 1]) : QString();
}

// Only the rule-table modes map to a kind; modes 1, 2, 9 and 10 get an empty kind, and the import
// hook ignores those modes.
QString RuleIOKind(int mode) {
    if (mode == 3 || mode == 4) return QStringLiteral("cj");
    if (mode == 5 || mode == 6) return QStringLiteral("key");
    if (mode == 7 || mode == 8) return QStringLiteral("post");
    return QString();
}

bool ArrangementGroupImport(const QString& text, QStringList& names, const QString& oldItem, QString* newItem,
                            QString* error) {
    // The text must hold at least one <%=%> and no group marker, because the group is wrapped in
    // <@name@> … <@/name@> below and a marker inside it would break that wrapping.
    if (!text.contains(u"<%=%>") || text.contains(u"<@") || text.contains(u"@>")) {
        if (error) *error = QStringLiteral("无效的规则数据，请重新输入");
        return false;
    }
    const QString base = QStringLiteral("导入整理组");
    QString name = base;
    // Picks the first name not yet in `names`: with the base name and base+"1" already present,
    // this gives base+"2". The name is added to `names` so that the next import in the same call
    // gets another one.
    for (int i = 1; names.contains(name); ++i) name = base + QString::number(i);
    names << name;
    // Wraps the text in line breaks and then joins each separator line to its neighbours. For
    // example, "a=1\r\n<%~%>\r\nb=2" becomes "\r\na=1<%~%>b=2\r\n". The outer breaks then sit just
    // inside the group markers.
    const QString content = ReplaceAllCi(kCrLf + text + kCrLf, kCrLf + "<%~%>" + kCrLf, QStringLiteral("<%~%>"));
    if (newItem) *newItem = TrimW(oldItem) + kCrLf + "<@" + name + "@>" + content + "<@/" + name + "@>";
    return true;
}

// Writes one name=value per row, with rows separated by a <%~%> line. This is the form that
// ParseParamValues reads back with values that span several lines. An empty list gives an empty
// string.
QString ExportParamValues(const QList<QPair<QString, QString>>& rows) {
    QString out;
    for (int i = 0; i < rows.size(); ++i) {
        if (i) out += kCrLf + "<%~%>" + kCrLf;
        out += rows[i].first + "=" + rows[i].second;
    }
    return TrimW(out);
}

bool ParseParamValues(const QString& input, QList<QPair<QString, QString>>* rows, QString* error) {
    QList<QPair<QString, QString>> out;
    // Sets the error for the first bad name and makes the whole parse fail; `rows` is left
    // untouched.
    auto bad = [&](const QString& name) {
        if (error) *error = QStringLiteral("参数名称“") + name + QStringLiteral("”不能含有“< > % =”或换行");
        return false;
    };
    auto nameOk = [](const QString& n) {
        return !n.contains(u'\r') && !n.contains(u'\n') && !n.contains(u'<') && !n.contains(u'>') &&
               !n.contains(u'%');
    };
    const QString text = ToCrLf(input);
    // A <%~%> anywhere selects the separator form, where a value may span lines. Without one, each
    // line is a name=value pair on its own.
    if (text.contains(u"<%~%>", Qt::CaseInsensitive)) {
        QString s = ReplaceAllCi(text, kCrLf + "<%~%>", QStringLiteral("<%~%>"));
        // Line breaks inside a piece are hidden as <%br%> so that the split sees only separators.
        // For example, "a=1\r\n<%~%>\r\nb=x\r\ny" gives the pieces "a=1" and "<%br%>b=x<%br%>y",
        // which are read as a = "1" and b = "x\r\ny".
        s = ReplaceAllCi(s, kCrLf, QStringLiteral("<%br%>"));
        for (const QString& piece : s.split(QStringLiteral("<%~%>"), Qt::SkipEmptyParts, Qt::CaseInsensitive)) {
            const qsizetype eq = piece.indexOf(u'=');
            // A piece with no '=' or starting with '=' has no name and is skipped without error.
            if (eq <= 0) continue;
            // Line breaks before or inside the name are dropped rather than refused; only the
            // value gets its line breaks back.
            const QString n = piece.left(eq).remove(QStringLiteral("<%br%>"), Qt::CaseInsensitive);
            if (n.isEmpty()) continue;
            if (!nameOk(n)) return bad(n);
            out.append({n, ReplaceAllCi(piece.mid(eq + 1), QStringLiteral("<%br%>"), kCrLf)});
        }
    } else {
        for (const QString& line : text.split(kCrLf)) {
            const qsizetype eq = line.indexOf(u'=');
            // Lines without a name are skipped, as in the separator form. Duplicate names are kept
            // in their order.
            if (eq <= 0) continue;
            const QString name = line.left(eq);
            if (!nameOk(name)) return bad(name);
            out.append({name, line.mid(eq + 1)});
        }
    }
    // `rows` is written only after every name has passed the check. A null `rows` makes this a
    // check only, which is how the import dialog uses it.
    if (rows) *rows = out;
    return true;
}

bool DecodeImportFile(const std::string& bytes, QString* text, QString* error, const QString& tooBig) {
    // The size limit is checked before any byte is examined. The caller supplies the message, so
    // each dialog can word it.
    if (qsizetype(bytes.size()) > kMaxImportTextBytes) {
        if (error) *error = tooBig;
        return false;
    }
    bool nonAscii = false;
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            nonAscii = true;
            break;
        }
    // UTF-8 is chosen only when a byte at or above 0x80 appears and the whole input is strict
    // UTF-8. Plain ASCII and anything else are decoded as GBK. Empty input yields empty text and
    // still succeeds.
    if (text) *text = nonAscii && IsStrictUtf8(bytes) ? Utf8ToWide(bytes) : GbkToWide(bytes);
    return true;
}

std::string EncodeSaveFile(const QString& text) {
    QString t = text;
    // Turns CR LF first and then a lone CR into LF, so that "\r\n" does not become two line ends.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    // A final line break would leave an empty last piece. Dropping it means "a\nb\n" is saved as
    // "a\r\nb\r\n" rather than with an extra blank line. Empty text gives an empty file.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    QString out;
    for (const QString& l : lines) out += l + kCrLf;
    return WideToGbk(out);
}

bool ReadTextFile(QFile& file, const QString& tooBig, QString* text, QString* error) {
    // The size is checked from the file before reading it all. DecodeImportFile checks the bytes
    // again with the same message.
    if (file.size() > kMaxImportTextBytes) {
        if (error) *error = tooBig;
        return false;
    }
    const QByteArray bytes = file.readAll();
    QString t;
    if (!DecodeImportFile(bytes.toStdString(), &t, error, tooBig)) return false;
    if (text) *text = ToCrLf(t);
    return true;
}

bool WriteTextFile(const QString& path, const QString& text, QString* error) {
    QFile f(path);
    // The text is encoded before the file is opened, so a failed open never leaves work half done.
    // The open truncates the file, and a write shorter than the bytes counts as a failure with
    // QFile's reason.
    const std::string bytes = EncodeSaveFile(text);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

QString SuggestedFileName(int mode, const QString& memoText) {
    QString kind;
    if (mode == 3 || mode == 4) kind = QStringLiteral("采集规则");
    else if (mode == 5 || mode == 6) kind = QStringLiteral("中间规则");
    else if (mode == 7 || mode == 8) kind = QStringLiteral("发布规则");
    QString name;
    // The name is taken between the marker and the next '#'. For example, mode 3 with "# 采集规则名称：新闻
    // #" gives "采集规则 - 新闻.txt". Outside modes 3 to 8 the kind is empty, and the marker is just "#
    // 名称：".
    const QString marker = "# " + kind + QStringLiteral("名称：");
    const qsizetype a = memoText.indexOf(marker);
    if (a >= 0) {
        const qsizetype start = a + marker.size();
        const qsizetype b = memoText.indexOf(u'#', start);
        if (b >= 0) name = TrimW(QStringView(memoText).mid(start, b - start));
    }
    // A base name only: no folders, no control characters, no leading dots.
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    name.replace(unsafe, QStringLiteral("_"));
    while (name.startsWith(u'.')) name.remove(0, 1);
    // When no name was found, or nothing was left after cleaning, the name falls back to 未命名 plus
    // the kind.
    return name.isEmpty() ? QStringLiteral("未命名") + kind + ".txt" : kind + " - " + name + ".txt";
}

bool ImportRuleTextAsked(QWidget* parent, const QString& kind, const QString& text, const QString& groupId,
                         qint64* id, QString* error) {
    const ParsedRuleText parsed = ParseRuleText(kind, text);
    if (parsed.status != RuleTextStatus::Ok) {
        // An empty text sets an empty error, so callers show nothing; only an invalid text carries
        // a message.
        if (error) *error = parsed.status == RuleTextStatus::Invalid ? parsed.message : QString();
        return false;
    }
    const QString table = RuleTableOf(kind);
    bool overwrite = false;
    QString name = parsed.name;
    if (RuleNameExists(table, parsed.name)) {
        overwrite = AskYesNo(parent, QStringLiteral("发现相同名称规则，是否覆盖？"), QStringLiteral("询问"));
        // If the user declines to overwrite, the rule is imported beside the existing one under a
        // name made unique in the table's name column.
        if (!overwrite) name = UniqueItemName(table, parsed.name, QStringLiteral("name"));
    }
    return WriteImportedRule(kind, parsed, overwrite, name, groupId, id, error);
}

Tfrm_IO::Tfrm_IO(int mode, QWidget* parent) : QDialog(parent), IOMode(mode) {
    setWindowTitle(QStringLiteral("导入导出"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    resize(640, 480);
    auto* root = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu(QStringLiteral("文件"));
    N2 = file->addAction(QStringLiteral("打开..."));
    N3 = file->addAction(QStringLiteral("保存为..."));
    N4 = file->addAction(QStringLiteral("退出"));
    root->setMenuBar(bar);
    header = new QLabel(RuleIOCaption(mode));
    header->setFrameShape(QFrame::StyledPanel);
    header->setMinimumHeight(28);
    root->addWidget(header);
    Mcontent = new QPlainTextEdit;
    Mcontent->setLineWrapMode(QPlainTextEdit::NoWrap);
    Mcontent->setToolTip(QStringLiteral("请在本编辑栏复制/粘贴或使用菜单打开/保存"));
    SetBackgroundBgr(Mcontent->viewport(), 13170170);
    root->addWidget(Mcontent, 1);
    auto* bottom = new QHBoxLayout;
    secrets = new QCheckBox(QStringLiteral("导出账号、密码和Cookies"));
    // The secrets box is shown only once SetExportSource gives an export source; ticking it
    // renders the text again with or without accounts, passwords and Cookies.
    secrets->setVisible(false);
    bottom->addWidget(secrets);
    bottom->addStretch();
    // Odd modes export. There the button only closes, only 保存为 is offered, and the memo stays
    // editable; even modes offer 打开 and import through ImportClicked.
    const bool exporting = mode % 2 == 1;
    btn_IOdo = new QPushButton(exporting ? QStringLiteral("关闭") : QStringLiteral("导入"));
    btn_IOdo->setAutoDefault(false);  // Enter in the memo is a line break, never an import
    bottom->addWidget(btn_IOdo);
    root->addLayout(bottom);
    N2->setVisible(!exporting);
    N3->setVisible(exporting);
    if (exporting) {
        Mcontent->setReadOnly(false);
        connect(btn_IOdo, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        connect(btn_IOdo, &QPushButton::clicked, this, [this] { ImportClicked(); });
    }
    connect(N4, &QAction::triggered, this, &QDialog::reject);
    connect(N2, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开"), QString(),
                                                          QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
        if (!path.isEmpty()) OpenFile(path);
    });
    connect(N3, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存为"),
                                                          SuggestedFileName(IOMode, Text()),
                                                          QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
        if (!path.isEmpty()) SaveFile(path);
    });
    connect(secrets, &QCheckBox::toggled, this, [this](bool on) {
        if (exportSource) SetMemoText(Mcontent, TrimW(exportSource(on)));
    });
}

void Tfrm_IO::SetExportSource(std::function<QString(bool)> source) {
    exportSource = std::move(source);
    // The checkbox appears only with a source. The memo is filled at once, using the box's current
    // state.
    secrets->setVisible(bool(exportSource));
    if (exportSource) SetMemoText(Mcontent, TrimW(exportSource(secrets->isChecked())));
}

QString Tfrm_IO::Text() const { return MemoText(Mcontent); }

bool Tfrm_IO::ImportClicked() {
    const QString text = Text();
    QString error;
    bool ok = false;
    if (IOMode == 2) {
        QStringList names;
        // Modes 2 and 10 only check the text here, with throwaway names and no rows kept. The
        // caller reads the accepted text through Text().
        ok = ArrangementGroupImport(text, names, QString(), nullptr, &error);
    } else if (IOMode == 10) {
        ok = ParseParamValues(text, nullptr, &error);
    } else {
        // The text is read against the table's columns: while another program keeps
        // readers out that is no answer, and the text stays here for the same 导入.
        ParsedRuleText parsed;
        // The parse runs as a user write because it reads the table's columns. If another program
        // holds the database, the press is answered with that and the dialog stays open with the
        // text.
        if (RunUserWrite([&] {
                parsed = ParseRuleText(RuleIOKind(IOMode), text);
                return true;
            }) == UserWrite::Held) {
            TellDatabaseHeld(this);
            return false;
        }
        // An empty text closes nothing and says nothing.
        if (parsed.status == RuleTextStatus::Empty) return false;
        ok = parsed.status == RuleTextStatus::Ok;
        error = parsed.message;
    }
    if (!ok) {
        ShowInfo(this, error);
        return false;
    }
    accept();
    return true;
}

bool Tfrm_IO::OpenFile(const QString& path) {
    const QString tooBig = QStringLiteral("文件超过32MB，不能打开");
    QFile f(path);
    // A path that does not exist fails silently, while a file that is too big or cannot be read is
    // reported.
    if (!f.exists()) return false;
    if (f.size() > kMaxImportTextBytes) {
        ShowInfo(this, tooBig);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        ShowInfo(this, f.errorString());
        return false;
    }
    QString text, error;
    if (!ReadTextFile(f, tooBig, &text, &error)) {
        ShowInfo(this, error);
        return false;
    }
    // A successful open replaces the whole memo.
    SetMemoText(Mcontent, text);
    return true;
}

bool Tfrm_IO::SaveFile(const QString& path) {
    QString error;
    if (!WriteTextFile(path, Text(), &error)) {
        ShowInfo(this, error);
        return false;
    }
    return true;
}

bool ShowRuleIO(QWidget* parent, int mode, const QString& kind, QString* text) {
    (void)kind;
    if (mode < 1 || mode > 10) return false;
    Tfrm_IO dlg(mode, parent);
    // An export has nothing to hand back, so it always returns false after showing the trimmed
    // text.
    if (mode % 2 == 1) {
        if (text) SetMemoText(dlg.Mcontent, TrimW(*text));
        dlg.exec();
        return false;
    }
    // An import returns the memo's text only when the dialog was accepted, which means
    // ImportClicked passed the text.
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (ok && text) *text = dlg.Text();
    return ok;
}

void WireRuleIO(RuleEditor* editor, std::function<bool(int mode, QString* text)> input) {
    editor->exportHook = [editor](int mode, const QString&) {
        // The row and kind are captured when the command runs, so ticking the secrets box
        // re-renders that same rule.
        const QSqlRecord row = editor->Rules()->CurrentRecord();
        const QString kind = editor->Kind();
        Tfrm_IO dlg(mode, editor);
        dlg.SetExportSource([row, kind](bool withSecrets) { return ExportRuleText(row, kind, withSecrets); });
        dlg.exec();
    };
    editor->importHook = [editor, input](int mode) {
        if (RuleIOKind(mode).isEmpty()) return;
        QTreeWidgetItem* node = editor->Tree()->currentItem();
        if (!node) return;
        // The import goes into the group of the current node, whether that node is a group or an
        // item.
        const QString groupId = editor->Tree()->NodeData(node).GroupId;
        QString text;
        // A supplied `input` replaces the dialog and returns the text and whether one was given.
        const bool given = input ? input(mode, &text) : ShowRuleIO(editor, mode, editor->Kind(), &text);
        if (!given) return;
        // A text that is no rule imports nothing, and nothing is written.
        const ParsedRuleText parsed = ParseRuleText(editor->Kind(), text);
        if (parsed.status != RuleTextStatus::Ok) {
            if (parsed.status == RuleTextStatus::Invalid) ShowInfo(editor, parsed.message);
            return;
        }
        // The table is read again after the import: the edits of the rule shown are stored
        // first (a refusal stops the import).
        if (!editor->Apply()) return;
        qint64 id = 0;
        QString error;
        const UserWrite done = WriteForUser(
            editor, [&] { return ImportRuleTextAsked(editor, editor->Kind(), text, groupId, &id, &error); });
        if (done == UserWrite::Held) return;
        // A failure with an empty error, such as an empty text, is not shown.
        if (done == UserWrite::Failed) {
            if (!error.isEmpty()) ShowInfo(editor, error);
            return;
        }
        // The imported rule selected with its name being edited (the rename checks apply).
        if (editor->Init() && editor->SelectItem(QString::number(id))) editor->RenameSelected();
    };
}

}  // namespace mk
