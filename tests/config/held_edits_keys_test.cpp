// Edits an editor holds for the rule it shows stay with that rule, whatever tree command
// comes next and by whatever road (button, popup, shortcut): the posting rules'
// parameter grid until 保存, and the plain pending edit of each editor. Each case edits
// rule B (shown at the opening, not first in the table's order) of a group A, B, C, runs
// one command, applies and cancels, and reads every rule back: B holds the edit (or is
// gone with it), A never changes, a new rule or a copy is what the command made.
// Also: a refused field exit drops a tree command given by its shortcut when the refusal
// is told in a real message box.
#include "config/held_edits.h"

#include <QPointer>
#include <QSqlError>

using namespace mk;

namespace {

// The fixture's header brings the input helpers along with it.
using namespace mktest::held;

TEST_P(EditorKeysHeldEdits, EveryCommandWritesTheEditToTheRuleItWasTypedFor) {
    const QString kind = Kind();
    const auto key = [](Qt::Key k) { return [k](RuleEditor* ed) { Key(ed, k, Qt::AltModifier); }; };
    const std::vector<Road> roads = {
        {"新建规则 button", [](RuleEditor* ed) { Click(NewButton(ed)); }, Done::Kept, false, 1},
        {"popup 添加规则", [](RuleEditor* ed) { PopupCommand(ed, QStringLiteral("B"), "AddI"); }, Done::Kept, false, 1},
        {"Alt+I", key(Qt::Key_I), Done::Kept, false, 1},
        {"popup 复制规则", [](RuleEditor* ed) { PopupCommand(ed, QStringLiteral("B"), "CopyI"); }, Done::Kept, false, 1,
         "B(1)"},
        {"Alt+C", key(Qt::Key_C), Done::Kept, false, 1, "B(1)"},
        {"popup 删除 of another rule", [](RuleEditor* ed) { PopupCommand(ed, QStringLiteral("A"), "Del"); }, Done::Kept,
         true, 0, nullptr, true},
        {"popup 删除 of the rule shown", [](RuleEditor* ed) { PopupCommand(ed, QStringLiteral("B"), "Del"); },
         Done::Deleted},
        {"Alt+Delete of the rule shown", key(Qt::Key_Delete), Done::Deleted},
        {"Alt+N 导入", {}, Done::Kept, false, 1, nullptr, false, true},
        {"popup 导入", {}, Done::Kept, false, 1, nullptr, false, true},
        {"drop onto another group",
         [](RuleEditor* ed) {
             // A drag starts with a press on the rule; the drag itself runs the platform's
             // own loop, which synthetic input cannot steer: the tree hands the drop over
             // as a real drop does.
             ClickNode(ed, QStringLiteral("B"));
             emit ed->Tree()->ItemDropped(NodeNamed(ed, QStringLiteral("B")), NodeNamed(ed, QStringLiteral("组二")));
             QApplication::processEvents();
         }},
        {"Alt+R rename",
         [](RuleEditor* ed) {
             Key(ed, Qt::Key_R, Qt::AltModifier);
             ASSERT_TRUE(WaitFor([ed] { return RenameOpen(ed); }, 5000));
             Key(ed, Qt::Key_A, Qt::ControlModifier);
             TypeInto(ed, "R");
         }},
        {"popup 重命名",
         [](RuleEditor* ed) {
             PopupCommand(ed, QStringLiteral("B"), "Rename");
             ASSERT_TRUE(WaitFor([ed] { return RenameOpen(ed); }, 5000));
             Key(ed, Qt::Key_A, Qt::ControlModifier);
             TypeInto(ed, "R");
         }},
        {"click on another rule", [](RuleEditor* ed) { ClickNode(ed, QStringLiteral("A")); }, Done::Kept, false, 0,
         nullptr, true},
        {"click on another group", [](RuleEditor* ed) { ClickNode(ed, QStringLiteral("组二")); }},
        {"应用", [](RuleEditor* ed) { Click(ed->ApplyButton()); }},
        {"确定", [](RuleEditor* ed) { Click(ed->OkButton()); }},
    };
    for (const Road& road : roads) {
        if (road.import && kind == u"plan") continue;  // plans are not imported
        SCOPED_TRACE(road.name);
        MakeRules();
        messages.clear();
        const int rows = Rows();
        RunModalAs<RuleEditor>(
            [&] { OpenEditor(kind); },
            [&](RuleEditor* ed) {
                EditShown(ed);
                if (road.import) {
                    Import(ed, ruleText, [&] {
                        if (road.name[0] == 'A') Key(ed, Qt::Key_N, Qt::AltModifier);
                        else PopupCommand(ed, QStringLiteral("B"), "rulei");
                    });
                } else {
                    road.act(ed);
                }
                EndRename(ed);
                if (!ed->isVisible()) return;
                if (ed->ApplyButton()->isEnabled()) Click(ed->ApplyButton());
                EXPECT_FALSE(ed->ApplyButton()->isEnabled()) << "应用 was refused";
                Click(ed->CancelButton());
            },
            true);
        QStringList expectedMessages;
        if (road.b == Done::Deleted || road.aDeleted) expectedMessages << QStringLiteral("是否要删除？");
        if (road.import) expectedMessages << QStringLiteral("发现相同名称规则，是否覆盖？");
        // A new collection rule's empty link attribute is told by 应用, which writes it all the same.
        if (kind == u"cj" && road.added && !road.import && !road.addedName)
            expectedMessages << QStringLiteral("HTMl网址标记属性名需要至少一个");
        EXPECT_EQ(messages.join(u'|').toStdString(), expectedMessages.join(u'|').toStdString());
        EXPECT_EQ(Rows(), rows + road.added - (road.b == Done::Deleted ? 1 : 0) - (road.aDeleted ? 1 : 0));
        if (road.b == Done::Kept)
            EXPECT_TRUE(Holds(Stored(QStringLiteral("B")))) << "B lost its edit: " << Stored(QStringLiteral("B")).toStdString();
        else
            EXPECT_EQ(Stored(QStringLiteral("B"), QStringLiteral("count(*)")), u"0");
        if (!road.aDeleted)
            EXPECT_EQ(Stored(QStringLiteral("A")).toStdString(), before[QStringLiteral("A")].toStdString()) << "A took B's edit";
        EXPECT_EQ(Stored(QStringLiteral("C")).toStdString(), before[QStringLiteral("C")].toStdString()) << "C took B's edit";
        if (road.addedName)
            EXPECT_TRUE(Holds(mktest::ScalarSql(QStringLiteral("select %1 from %2 where name='%3'")
                                                    .arg(Column(), TableOf(kind), QLatin1String(road.addedName)))))
                << "the copy is not of the rule as edited";
        if (kind == u"cj" && !road.showsA && !road.aDeleted)
            EXPECT_EQ(Stored(QStringLiteral("A"), QStringLiteral("URLlogin")), QString())
                << "A, never shown, got the login address fill";
        if (kind == u"cj" && road.b == Done::Deleted)
            EXPECT_EQ(Stored(QStringLiteral("C"), QStringLiteral("URLlogin")), QStringLiteral("http://127.0.0.1:1/list.html"))
                << "C, shown after the delete, did not get the login address fill";
    }
}

// A field whose exit refuses keeps a tree command given by its shortcut from running, as
// it keeps the button and the popup: the refusal comes in a real message box, after which
// the window system gives the focus back when it will.
// A rename still open when another command moves the tree on goes to the rule renamed;
// the fields and the name above them show the rule the command went to, and what is
// typed there goes to that rule.
TEST_P(EditorKeysHeldEdits, ARenameEndedByAnotherCommandStaysWithItsRule) {
    struct Ending {
        const char* name;
        std::function<void(RuleEditor*)> act;
        const char* shown;  // the rule shown afterwards
    };
    const Ending endings[] = {
        {"click on another rule", [](RuleEditor* ed) { ClickNode(ed, QStringLiteral("A")); }, "A"},
        {"Alt+I", [](RuleEditor* ed) { Key(ed, Qt::Key_I, Qt::AltModifier); }, "新建项"},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        MakeRules();
        messages.clear();
        const int rows = Rows();
        const QString shown = QString::fromUtf8(e.shown);
        RunModalAs<RuleEditor>(
            [&] { OpenEditor(Kind()); },
            [&](RuleEditor* ed) {
                ClickNode(ed, QStringLiteral("B"));
                Key(ed, Qt::Key_R, Qt::AltModifier);
                ASSERT_TRUE(WaitFor([ed] { return RenameOpen(ed); }, 5000));
                Key(ed, Qt::Key_A, Qt::ControlModifier);
                TypeInto(ed, "R");
                e.act(ed);
                EndRename(ed);
                EXPECT_EQ(ed->NameLabel()->text(), shown);
                EXPECT_EQ(ed->Tree()->currentItem() ? ed->Tree()->currentItem()->text(0) : QString(), shown);
                if (shown == u"A") EditShown(ed, shown);
                Click(ed->ApplyButton());
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(Stored(QStringLiteral("B"), QStringLiteral("name")), QStringLiteral("R"));
        EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
        EXPECT_EQ(Stored(QStringLiteral("A"), QStringLiteral("name")), QStringLiteral("A"));
        if (shown == u"A")
            EXPECT_TRUE(Holds(Stored(QStringLiteral("A")), QStringLiteral("A"))) << Stored(QStringLiteral("A")).toStdString();
        else
            EXPECT_EQ(Stored(QStringLiteral("A")).toStdString(), before[QStringLiteral("A")].toStdString());
        EXPECT_EQ(Rows(), rows + (shown == u"A" ? 0 : 1));
    }
}

// Deleting the last rule of a group moves the tree on to the next group; the fields show
// the row that followed the deleted one in the table (a rule of the next group), or the
// one before it when none follows, and what is typed there goes to that row.
TEST_P(EditorKeysHeldEdits, AfterADeleteTheFieldsShowTheNeighbouringRule) {
    const QString kind = Kind();
    for (const bool ruleFollows : {false, true}) {
        SCOPED_TRACE(ruleFollows ? "a rule D in the next group" : "the next group empty");
        MakeRules();
        QString shown = QStringLiteral("B");
        if (ruleFollows) {
            // D in 组二, after C in the table: a copy of B under another name and group.
            shown = QStringLiteral("D");
            const QString table = TableOf(kind);
            const QSqlRecord rec = DM->Conn.record(table);
            QStringList cols;
            for (int i = 0; i < rec.count(); ++i)
                if (rec.fieldName(i) != u"id") cols << rec.fieldName(i);
            QStringList values = cols;
            values[cols.indexOf(QStringLiteral("name"))] = QStringLiteral("'D'");
            values[cols.indexOf(QStringLiteral("g_id"))] =
                QStringLiteral("(select g_id from glist where g_name='组二' and g_type='%1')").arg(kind);
            ids[shown] = mktest::ExecSql(QStringLiteral("insert into %1 (%2) select %3 from %1 where id=%4")
                                             .arg(table, cols.join(u','), values.join(u','))
                                             .arg(ids[QStringLiteral("B")]));
            ASSERT_GT(ids[shown], 0);
            if (kind == u"key")
                mktest::ExecSql(QStringLiteral("update rule_key set key_title='kD' where id=%1").arg(ids[shown]));
            else if (kind == u"post")
                mktest::ExecSql(QStringLiteral("update rule_post set paralistvalue='<@subject@>vD<@/subject@>\r\n' "
                                               "where id=%1").arg(ids[shown]));
            else if (kind == u"plan")
                mktest::ExecSql(QStringLiteral("update plan set prename='pD' where id=%1").arg(ids[shown]));
            before[shown] = Stored(shown);
        }
        messages.clear();
        RunModalAs<RuleEditor>(
            [&] { OpenEditor(kind); },
            [&](RuleEditor* ed) {
                ClickNode(ed, QStringLiteral("C"));
                Key(ed, Qt::Key_Delete, Qt::AltModifier);
                ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }, 5000));
                ASSERT_TRUE(ed->Tree()->currentItem());
                EXPECT_EQ(ed->Tree()->currentItem()->text(0), QStringLiteral("组二"));
                EditShown(ed, shown);
                Click(ed->ApplyButton());
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(Stored(QStringLiteral("C"), QStringLiteral("count(*)")), u"0");
        EXPECT_TRUE(Holds(Stored(shown), shown)) << Stored(shown).toStdString();
        for (const QString other : {QStringLiteral("A"), QStringLiteral("B")})
            if (other != shown) EXPECT_EQ(Stored(other).toStdString(), before[other].toStdString()) << other.toStdString();
    }
}

// 取消 or Esc while another program holds the database past the wait, its write lock
// alone or the whole file (readers kept out too): the window closes at once without a
// word, stores nothing, and the rule it showed is the one the next opening shows (kept in
// the settings record though the database could not take it).
TEST_P(EditorKeysHeldEdits, CancelWithTheDatabaseHeldClosesAtOnce) {
    MakeRules();
    const QString kind = Kind();
    for (const char* hold : {"begin immediate", "begin exclusive"}) {
        for (const bool esc : {false, true}) {
            SCOPED_TRACE(std::string(hold) + (esc ? ", Esc" : ", 取消"));
            (kind == u"cj" ? Settings.reccj : kind == u"key" ? Settings.recmg : kind == u"post" ? Settings.recpost
                                                                                              : Settings.recplan) =
                int(ids[QStringLiteral("B")]);
            mktest::OtherWriter other(db.path(), hold);
            qint64 took = -1;
            bool closed = false;
            RunModalAs<RuleEditor>(
                [&] { OpenEditor(kind); },
                [&](RuleEditor* ed) {
                    ClickNode(ed, QStringLiteral("A"));
                    EditShown(ed, QStringLiteral("A"));
                    other.Repeat({60000}, 5000);
                    ASSERT_TRUE(other.WaitForFreshHold());
                    QElapsedTimer clock;
                    clock.start();
                    if (esc)
                        Key(ed, Qt::Key_Escape);
                    else
                        Click(ed->CancelButton());
                    took = clock.elapsed();
                    closed = !ed->isVisible();
                },
                true);
            other.Stop();
            EXPECT_TRUE(closed);
            EXPECT_LT(took, 2500) << "取消 waited for the other program's lock";
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            messages.clear();
            for (const QString rule : {QStringLiteral("A"), QStringLiteral("B")})
                EXPECT_EQ(Stored(rule).toStdString(), before[rule].toStdString()) << rule.toStdString();
            const int remembered = kind == u"cj" ? Settings.reccj : kind == u"key" ? Settings.recmg
                                   : kind == u"post" ? Settings.recpost : Settings.recplan;
            EXPECT_EQ(remembered, ids[QStringLiteral("A")]);
        }
    }
}

// 确定, 应用 and the close box while another program holds the database past the wait
// (its write lock, or the whole file): within a second the window says, in the program's
// words, that another program holds the database and the edits are kept; it stays open
// and nothing is stored. Once the program lets go, the same 确定 stores what was typed.
TEST_P(EditorKeysHeldEdits, SavingWithTheDatabaseHeldSaysSoAndKeepsTheEdits) {
    MakeRules();
    const QString kind = Kind();
    struct Way {
        const char* name;
        std::function<void(RuleEditor*)> press;
    };
    const Way ways[] = {
        {"确定", [](RuleEditor* ed) { Click(ed->OkButton()); }},
        {"应用", [](RuleEditor* ed) { Click(ed->ApplyButton()); }},
        {"the close box",
         [](RuleEditor* ed) {
             QCloseEvent close;  // what the window system sends for a click on the close box
             QApplication::sendEvent(ed->windowHandle(), &close);
         }},
    };
    for (const char* hold : {"begin immediate", "begin exclusive"}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(hold) + ", " + way.name);
            mktest::OtherWriter other(db.path(), hold);
            qint64 took = -1;
            bool stayed = false, closed = false;
            QString storedMeanwhile;
            QStringList said;
            RunModalAs<RuleEditor>(
                [&] { OpenEditor(kind); },
                [&](RuleEditor* ed) {
                    QPointer<RuleEditor> window(ed);
                    EditShown(ed);
                    other.Repeat({60000}, 5000);
                    ASSERT_TRUE(other.WaitForFreshHold());
                    QElapsedTimer clock;
                    clock.start();
                    way.press(ed);
                    took = clock.elapsed();
                    stayed = window && window->isVisible();
                    said = messages;
                    messages.clear();
                    other.Stop();
                    storedMeanwhile = Stored(QStringLiteral("B"));
                    if (!window) return;
                    Click(window->OkButton());
                    closed = WaitFor([&] { return !window || !window->isVisible(); }, 5000);
                },
                true);
            EXPECT_LT(took, 1000) << "the save waited for the other program without a word";
            EXPECT_TRUE(stayed);
            EXPECT_EQ(said, QStringList{DatabaseHeldText}) << said.join(u'|').toStdString();
            EXPECT_EQ(storedMeanwhile.toStdString(), before[QStringLiteral("B")].toStdString());
            EXPECT_TRUE(closed);
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            messages.clear();
            EXPECT_TRUE(Holds(Stored(QStringLiteral("B")))) << Stored(QStringLiteral("B")).toStdString();
            // B as it was, for the next way.
            QSqlQuery put(DM->Conn);
            ASSERT_TRUE(put.prepare(QStringLiteral("update %1 set %2=? where id=%3")
                                        .arg(TableOf(kind), Column())
                                        .arg(ids[QStringLiteral("B")])));
            put.addBindValue(before[QStringLiteral("B")]);
            ASSERT_TRUE(put.exec()) << put.lastError().text().toStdString();
        }
    }
}

// Enter and Esc where a held edit was made, and a click away: Enter stores nothing
// elsewhere and keeps the window (in the tidy grid it is the group's 保存), Esc closes as
// 取消 with the edit dropped, a click on another rule takes the edit along to its rule.
class EditorKeysHeldKeys : public EditorKeysHeldEdits {};

TEST_P(EditorKeysHeldKeys, EnterEscAndAClickAwayAfterAHeldEdit) {
    struct Ending {
        const char* name;
        std::function<void(RuleEditor*)> act;
        bool kept;  // B holds the edit afterwards
    };
    const Ending endings[] = {
        {"Enter", [](RuleEditor* ed) { Key(ed, Qt::Key_Return); }, true},
        {"Esc", [](RuleEditor* ed) { Key(ed, Qt::Key_Escape); }, false},
        {"click on another rule", [](RuleEditor* ed) { ClickNode(ed, QStringLiteral("A")); }, true},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        MakeRules();
        messages.clear();
        bool closedByKey = false;
        RunModalAs<RuleEditor>(
            [&] { OpenEditor(Kind()); },
            [&](RuleEditor* ed) {
                EditShown(ed);
                e.act(ed);
                mktest::HandlePendingEvents();
                closedByKey = !ed->isVisible();
                if (closedByKey) return;
                EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString())
                    << "written before 应用";
                Click(ed->ApplyButton());
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(closedByKey, !e.kept);
        if (e.kept)
            EXPECT_TRUE(Holds(Stored(QStringLiteral("B")))) << Stored(QStringLiteral("B")).toStdString();
        else
            EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
        EXPECT_EQ(Stored(QStringLiteral("A")).toStdString(), before[QStringLiteral("A")].toStdString());
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    }
}

// A tidy group's change held until its 保存 goes with every command of the groups that
// shows another group or reads the groups again; the group shows it when chosen again.
class EditorKeysTidyCommands : public EditorKeysHeldEdits {};

TEST_P(EditorKeysTidyCommands, TheGroupShownIsStoredBeforeAnotherIsShown) {
    const auto tool = [](const char* name) {
        return [name](TFrm_pz_cj* ed) { Click(ed->Control(QLatin1String(name))); };
    };
    const std::pair<const char*, std::function<void(TFrm_pz_cj*)>> commands[] = {
        {"click on another group",
         [](TFrm_pz_cj* ed) {
             mktest::ClickListItem(qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames"))),
                                   QStringLiteral("组二"));
         }},
        {"click on the same group",
         [](TFrm_pz_cj* ed) {
             mktest::ClickListItem(qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames"))),
                                   QStringLiteral("组一"));
         }},
        {"增加", tool("btn_zladd")},
        {"复制", tool("btn_zlcopy")},
    };
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        MakeRules();
        messages.clear();
        RunModalAs<TFrm_pz_cj>(
            [&] { OpenEditor(Kind()); },
            [&](TFrm_pz_cj* ed) {
                EditShown(ed);
                command(ed);
                mktest::ClickListItem(qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames"))),
                                      QStringLiteral("组一"));
                auto* grid = ed->findChild<QTableWidget*>(QStringLiteral("zlitems"));
                ASSERT_EQ(grid->rowCount(), 2);
                EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("c")) << "the group does not show its change";
                Click(ed->ApplyButton());
                Click(ed->CancelButton());
            },
            true);
        EXPECT_TRUE(Holds(Stored(QStringLiteral("B")))) << Stored(QStringLiteral("B")).toStdString();
        EXPECT_TRUE(Stored(QStringLiteral("B")).contains(QStringLiteral("<@组二@><%~%>e<%=%>f<%~%><@/组二@>")))
            << "组二 took 组一's change: " << Stored(QStringLiteral("B")).toStdString();
        EXPECT_EQ(Stored(QStringLiteral("A")).toStdString(), before[QStringLiteral("A")].toStdString());
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    }
}

// 导入 takes the edits held for the rule shown to its row, but writes them only with a rule
// imported: the import window dismissed (Esc, its close box, a text that is no rule and
// then Esc) leaves them pending, and 取消 drops them; a rule text given writes them.
class EditorKeysImportHeld : public EditorKeysHeldEdits {
public:
    // "post-url": 文件显示Url typed on the posting rule's first page.
    bool UrlEdit() const { return QLatin1String(GetParam()) == QLatin1String("post-url"); }
    void Edit(RuleEditor* ed) {
        if (!UrlEdit()) return EditShown(ed);
        auto* post = qobject_cast<TFrm_pz_post*>(ed);
        ASSERT_TRUE(post);
        mktest::ClickTab(post->Pages, QStringLiteral("基本设置"));
        TypeAt(post->URLfile, Qt::Key_End, {}, "/f");
    }
    QString StoredEdit() const { return Stored(QStringLiteral("B"), UrlEdit() ? QStringLiteral("URLfile") : QString()); }
    bool HoldsEdit() const { return UrlEdit() ? StoredEdit().endsWith(u"/f") : Holds(StoredEdit()); }
};

TEST_P(EditorKeysImportHeld, AnImportThatImportsNothingWritesNothing) {
    struct Answer {
        const char* name;
        std::function<void(Tfrm_IO*)> act;
        bool imports;
        bool refused = false;  // the import window tells the text is no rule
    };
    const Answer answers[] = {
        {"Esc", [](Tfrm_IO* io) { Key(io->Mcontent, Qt::Key_Escape); }, false},
        {"close box",
         [](Tfrm_IO* io) {
             QCloseEvent close;  // what the window system sends for a click on the close box
             QApplication::sendEvent(io->windowHandle(), &close);
         },
         false},
        {"a text that is no rule, then Esc",
         [](Tfrm_IO* io) {
             Click(io->Mcontent);
             ASSERT_TRUE(WaitForFocus(io->Mcontent));
             TypeInto(io->Mcontent, "no rule here");
             Click(io->btn_IOdo);
             ASSERT_TRUE(io->isVisible()) << "the window took a text that is no rule";
             Key(io->Mcontent, Qt::Key_Escape);
         },
         false, true},
        {"a rule text",
         [this](Tfrm_IO* io) {
             io->Mcontent->setPlainText(ruleText);  // pasted
             Click(io->btn_IOdo);
         },
         true},
    };
    for (const char* road : {"Alt+N", "popup 导入"}) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(road) + ", " + answer.name);
            MakeRules();
            messages.clear();
            const int rows = Rows();
            const QString stored = StoredEdit();
            RunModalAs<RuleEditor>(
                [&] { OpenEditor(Kind()); },
                [&](RuleEditor* ed) {
                    Edit(ed);
                    ASSERT_EQ(StoredEdit(), stored) << "written before the import";
                    bool answered = false;
                    auto watch = InNextModal([&](QWidget* dlg) {
                        auto* io = qobject_cast<Tfrm_IO*>(dlg);
                        ASSERT_TRUE(io) << "not the import window: " << dlg->metaObject()->className();
                        EXPECT_EQ(StoredEdit(), stored) << "written when the import window opened";
                        ASSERT_TRUE(QTest::qWaitForWindowActive(io));
                        answer.act(io);
                        answered = true;
                    });
                    if (road[0] == 'A') Key(ed, Qt::Key_N, Qt::AltModifier);
                    else PopupCommand(ed, QStringLiteral("B"), "rulei");
                    ASSERT_TRUE(WaitFor([&] { return answered && QApplication::activeModalWidget() == ed; }));
                    ed->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
                    EndRename(ed);
                    mktest::HandlePendingEvents();
                    if (!answer.imports) EXPECT_EQ(StoredEdit(), stored) << "written by an import of nothing";
                    Click(ed->CancelButton());
                },
                true);
            QStringList expected;
            if (answer.imports) expected << QStringLiteral("发现相同名称规则，是否覆盖？");
            if (answer.refused) {
                ASSERT_EQ(messages.size(), 1);
                EXPECT_FALSE(messages[0].isEmpty());
            } else {
                EXPECT_EQ(messages.join(u'|').toStdString(), expected.join(u'|').toStdString());
            }
            EXPECT_EQ(Rows(), rows + (answer.imports ? 1 : 0));
            if (answer.imports)
                EXPECT_TRUE(HoldsEdit()) << "the import did not store the edit: " << StoredEdit().toStdString();
            else
                EXPECT_EQ(StoredEdit().toStdString(), stored.toStdString()) << "取消 after an import of nothing kept the edit";
            EXPECT_EQ(Stored(QStringLiteral("A")).toStdString(), before[QStringLiteral("A")].toStdString());
        }
    }
}

// A held edit its save refuses (a parameter row without a name) stops every command by
// every road alike: one message, the rule shown and its grid kept, nothing added.
class EditorKeysRefusedHeld : public EditorKeysHeldEdits {};

TEST_P(EditorKeysRefusedHeld, ARefusedSaveStopsEveryCommand) {
    const auto key = [](Qt::Key k) { return [k](RuleEditor* ed) { Key(ed, k, Qt::AltModifier); }; };
    const Road roads[] = {
        {"新建规则 button", [](RuleEditor* ed) { Click(NewButton(ed)); }},
        {"popup 添加规则", [](RuleEditor* ed) { PopupCommand(ed, QStringLiteral("B"), "AddI"); }},
        {"Alt+I", key(Qt::Key_I)},
        {"popup 复制规则", [](RuleEditor* ed) { PopupCommand(ed, QStringLiteral("B"), "CopyI"); }},
        {"Alt+C", key(Qt::Key_C)},
        {"Alt+N 导入", key(Qt::Key_N)},
        {"Alt+R rename", key(Qt::Key_R)},
        {"click on another rule", [](RuleEditor* ed) { ClickNode(ed, QStringLiteral("A")); }},
        {"应用", [](RuleEditor* ed) { Click(ed->ApplyButton()); }},
        {"确定", [](RuleEditor* ed) { Click(ed->OkButton()); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        MakeRules();
        messages.clear();
        const int rows = Rows();
        RunModalAs<TFrm_pz_post>(
            [&] { OpenEditor(Kind()); },
            [&](TFrm_pz_post* ed) {
                mktest::ClickTab(ed->Pages, QStringLiteral("发布项"));
                Click(ed->btn_paraadd);
                ASSERT_EQ(ed->paralist->rowCount(), 2);
                road.act(ed);
                ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }, 5000));
                mktest::HandlePendingEvents();
                EXPECT_EQ(messages.join(u'|').toStdString(), "发布项参数名不能为空，请修改第2项");
                EXPECT_TRUE(ed->isVisible());
                EXPECT_FALSE(RenameOpen(ed));
                EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                EXPECT_EQ(ed->Tree()->currentItem()->text(0), QStringLiteral("B"));
                EXPECT_EQ(ed->paralist->rowCount(), 2);
                EXPECT_TRUE(ed->btn_parasave->isEnabled());
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(Rows(), rows);
        EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
        EXPECT_EQ(Stored(QStringLiteral("A")).toStdString(), before[QStringLiteral("A")].toStdString());
    }
}

// The grid is saved before the rule's own fields are checked: with a stored field name
// the check refuses and a nameless row in the grid, 应用 and 确定 tell the grid's message
// (the grid comes first), one message, the window open.
TEST_P(EditorKeysRefusedHeld, TheGridIsSavedBeforeTheFieldsAreChecked) {
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "确定" : "应用");
        MakeRules();
        mktest::ExecSql(QStringLiteral("update rule_post set ptitle='a<b' where id=%1").arg(ids[QStringLiteral("B")]));
        messages.clear();
        RunModalAs<TFrm_pz_post>(
            [&] { OpenEditor(Kind()); },
            [&](TFrm_pz_post* ed) {
                mktest::ClickTab(ed->Pages, QStringLiteral("发布项"));
                Click(ed->btn_paraadd);
                ASSERT_EQ(ed->paralist->rowCount(), 2);
                Click(ok ? ed->OkButton() : ed->ApplyButton());
                ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }, 5000));
                mktest::HandlePendingEvents();
                EXPECT_EQ(messages.join(u'|').toStdString(), "发布项参数名不能为空，请修改第2项");
                EXPECT_TRUE(ed->isVisible());
                EXPECT_EQ(ed->paralist->rowCount(), 2);
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
    }
}

class EditorKeysRefusedShortcut : public EditorKeysHeldEdits {};

TEST_P(EditorKeysRefusedShortcut, ARefusedExitDropsTheCommandToldInARealBox) {
    const QString kind = Kind();
    Prompts() = ConfigPrompts();
    for (const Qt::Key command : {Qt::Key_C, Qt::Key_I}) {
        SCOPED_TRACE(command == Qt::Key_C ? "Alt+C" : "Alt+I");
        MakeRules();
        const int rows = Rows();
        RunModalAs<RuleEditor>(
            [&] { OpenEditor(kind); },
            [&](RuleEditor* ed) {
                QWidget* field = nullptr;
                const char* typed = nullptr;
                QString told;
                if (auto* cj = qobject_cast<TFrm_pz_cj*>(ed)) {
                    mktest::ClickTab(cj->Pages(), QStringLiteral("采集页"));
                    field = cj->Control(QStringLiteral("pagesrule"));
                    typed = " <%fileid%><%fileid%>QQx<%";
                    told = QStringLiteral("数据项采集规则标记使用错误，请修改");
                } else {
                    auto* post = qobject_cast<TFrm_pz_post*>(ed);
                    mktest::ClickTab(post->Pages, QStringLiteral("发布项"));
                    field = post->ptitle;
                    typed = "a<b";
                    told = QStringLiteral("名称不能含有“< > = / @ % ' ”等符号");
                }
                Click(field);
                ASSERT_TRUE(WaitForFocus(field));
                Key(field, Qt::Key_End, Qt::ControlModifier);
                TypeInto(field, typed);
                const QString text = qobject_cast<QPlainTextEdit*>(field) ? qobject_cast<QPlainTextEdit*>(field)->toPlainText()
                                                                          : qobject_cast<QLineEdit*>(field)->text();
                mktest::BoxCounter boxes;
                Key(ed, command, Qt::AltModifier);
                ASSERT_TRUE(WaitFor([&] { return !boxes.texts.isEmpty() && QApplication::activeModalWidget() == ed; }));
                ed->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
                EXPECT_EQ(boxes.texts.join(u'|').toStdString(), told.toStdString());
                EXPECT_EQ(Rows(), rows) << "the command ran after the refusal";
                EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                EXPECT_FALSE(RenameOpen(ed));
                EXPECT_TRUE(WaitForFocus(field)) << "the field did not keep the focus";
                if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
                    EXPECT_EQ(memo->toPlainText(), text) << "the typed text is lost";
                else  // a parameter name refused is cleared, as the rule says
                    EXPECT_EQ(qobject_cast<QLineEdit*>(field)->text(), QString());
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(Rows(), rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysHeldEdits, ::testing::Values("post", "cj", "cj-item", "cj-tidy", "key", "plan"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = i.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysImportHeld, ::testing::Values("cj", "post-url", "post", "cj-tidy", "key"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = i.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
// The edits held outside the row: the parameter grid and a tidy group.
INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysHeldKeys, ::testing::Values("post", "cj-tidy"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return i.param[0] == 'p' ? std::string("post") : std::string("cj_tidy");
                         });
INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysTidyCommands, ::testing::Values("cj-tidy"),
                         [](const ::testing::TestParamInfo<const char*>&) { return std::string("cj_tidy"); });
INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysRefusedHeld, ::testing::Values("post"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });
// The editors whose fields have exit checks that refuse a typed text.
INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysRefusedShortcut, ::testing::Values("post", "cj"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
