// The posting-rule editor's ways out that store run the exit of the field being typed in
// as any leave does: an FTP address typed with its scheme and translated field names
// typed with blanks and empty lines are stored tidied, also when the window goes by its
// close box, which moves no focus.
#include "config/held_edits.h"

using namespace mk;

namespace {

using namespace mktest::held;

class EditorKeysPostExitsOnClose : public EditorKeysHeldEdits {};

TEST_P(EditorKeysPostExitsOnClose, TheFocusedFieldIsTidiedBeforeItIsStored) {
    struct Field {
        const char* tab;
        const char* column;
        std::function<QWidget*(TFrm_pz_post*)> field;
        const char* typed;  // a line break is typed as Return
        const char* stored;
    };
    const Field fields[] = {
        {"文件上传", "FTPserver", [](TFrm_pz_post* ed) -> QWidget* { return ed->FTPserver; },
         "ftp://ftp.example.com", "ftp.example.com"},
        {"语言翻译", "TransParas", [](TFrm_pz_post* ed) -> QWidget* { return ed->TransParas; },
         "  subject \n\nbody ", "subject\r\nbody"},
    };
    const std::pair<const char*, std::function<void(TFrm_pz_post*)>> ways[] = {
        {"the close box",
         [](TFrm_pz_post* ed) {
             QCloseEvent close;  // what the window system sends for the close box and Alt+F4
             QApplication::sendEvent(WindowOf(ed), &close);
         }},
        {"确定", [](TFrm_pz_post* ed) { Click(ed->OkButton()); }},
    };
    for (const Field& f : fields) {
        for (const auto& [way, out] : ways) {
            SCOPED_TRACE(std::string(f.column) + " / " + way);
            MakeRules();
            messages.clear();
            bool closed = false;
            RunModalAs<TFrm_pz_post>(
                [&] { OpenEditor(Kind()); },
                [&](TFrm_pz_post* ed) {
                    mktest::ClickTab(ed->Pages, QString::fromUtf8(f.tab));
                    QWidget* field = f.field(ed);
                    auto* memo = qobject_cast<QPlainTextEdit*>(field);
                    Click(memo ? memo->viewport() : field);
                    ASSERT_TRUE(WaitForFocus(field));
                    const QStringList lines = QString::fromUtf8(f.typed).split(u'\n');
                    for (qsizetype i = 0; i < lines.size(); ++i) {
                        if (i > 0) Key(field, Qt::Key_Return);
                        TypeInto(field, lines[i].toUtf8().constData());
                    }
                    out(ed);
                    mktest::HandlePendingEvents();
                    closed = !ed->isVisible();
                },
                true);
            EXPECT_TRUE(closed) << "the window stayed open";
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            EXPECT_EQ(Stored(QStringLiteral("B"), QLatin1String(f.column)).toStdString(), f.stored);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysPostExitsOnClose, ::testing::Values("post"));

}  // namespace
