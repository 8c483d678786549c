// A leave the rule shown refuses (its held edit cannot be stored) stops every command of
// the tree by every road, a right click with its popup menu included: one message, the
// rule shown stays selected with its edit, and nothing is deleted, moved or written.
// Also: a refusal of a grid cell stops a shortcut.
#include "config/held_edits.h"

using namespace mk;

namespace {

// The fixture's header brings the input helpers along with it.
using namespace mktest::held;

// A right click on a node, as the window system delivers it.
void RightClick(RuleEditor* ed, const QString& name) {
    QTreeWidgetItem* node = NodeNamed(ed, name);
    ASSERT_TRUE(node);
    QTest::mouseClick(WindowOf(ed->Tree()), Qt::RightButton, {}, ed->Tree()->viewport()->mapTo(ed, NodeAt(ed, node)));
    mktest::HandlePendingEvents();
}

// A right click on a node and, when its menu opens, a command of it.
void MenuCommand(RuleEditor* ed, const QString& name, const char* action) {
    RightClick(ed, name);
    QWidget* menu = QApplication::activePopupWidget();
    if (!menu) return;
    menu->close();
    mktest::HandlePendingEvents();
    PopupCommand(ed, name, action);
}

QTableWidget* TidyGrid(TFrm_pz_cj* ed) { return ed->findChild<QTableWidget*>(QStringLiteral("zlitems")); }

// Rule B's held edit that its store refuses, made as a person makes it; the message it
// gives when a command would store it.
class EditorKeysRefusedLeave : public EditorKeysHeldEdits {
public:
    QString Variant() const { return QString::fromLatin1(GetParam()); }

    void MakeRefused(RuleEditor* ed) {
        ASSERT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
        if (auto* post = qobject_cast<TFrm_pz_post*>(ed)) {
            // 增加, row 2, 下移: a row without a name.
            mktest::ClickTab(post->Pages, QStringLiteral("发布项"));
            Click(post->btn_paraadd);
            QTableWidget* grid = post->paralist;
            ASSERT_EQ(grid->rowCount(), 2);
            Click(grid->viewport(), grid->visualRect(grid->model()->index(1, 0)).center());
            Click(post->btn_paradown);
            ASSERT_TRUE(post->btn_parasave->isEnabled());
            return;
        }
        auto* cj = qobject_cast<TFrm_pz_cj*>(ed);
        ASSERT_TRUE(cj);
        if (Variant() == u"cj-tidy") {
            // A group, "+", row 1, ↓: the new row without its text is held.
            mktest::ClickTab(cj->Pages(), QStringLiteral("数据整理"));
            mktest::ClickListItem(qobject_cast<QListWidget*>(cj->Control(QStringLiteral("Lzlnames"))), QStringLiteral("组一"));
            Click(cj->Control(QStringLiteral("btn_zlitemadd")));
            QTableWidget* grid = TidyGrid(cj);
            ASSERT_EQ(grid->rowCount(), 3);
            Click(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
            Click(cj->Control(QStringLiteral("btn_zlitemdown")));
        } else {
            // A level whose 页面名称 was cleared.
            mktest::ClickTab(cj->Pages(), QStringLiteral("采集页"));
            mktest::ClickListItem(qobject_cast<QListWidget*>(cj->Control(QStringLiteral("Lpages"))), QStringLiteral("第二页"));
            QWidget* name = cj->Control(QStringLiteral("pagesname"));
            Click(name);
            ASSERT_TRUE(WaitForFocus(name));
            Key(name, Qt::Key_A, Qt::ControlModifier);
            Key(name, Qt::Key_Delete);
        }
    }
    QString Refusal() const {
        if (Kind() == u"post") return QStringLiteral("发布项参数名不能为空，请修改第2项");
        return Variant() == u"cj-tidy" ? QStringLiteral("规则不能为空，请修改第3条替换规则") : QStringLiteral("页面名称不能为空");
    }
    QString GroupOf(const QString& name) const {
        return mktest::ScalarSql(
            QStringLiteral("select g_id from %1 where id=%2").arg(TableOf(Kind())).arg(ids[name]));
    }
    int Groups() const { return mktest::ScalarSql(QStringLiteral("select count(*) from glist")).toInt(); }
};

TEST_P(EditorKeysRefusedLeave, EveryRoadStopsAtTheRefusal) {
    struct Case {
        const char* name;
        std::function<void(RuleEditor*)> act;
        bool asks = false;       // 是否要删除？ comes first
        bool refused = true;     // the refusal is told
        bool bDeleted = false;   // the shown rule goes, its edit with it
    };
    const Case cases[] = {
        {"right click on another rule", [](RuleEditor* ed) { RightClick(ed, QStringLiteral("A")); }},
        {"click on the empty group 组二, Alt+Delete",
         [](RuleEditor* ed) {
             ClickNode(ed, QStringLiteral("组二"));
             Key(ed, Qt::Key_Delete, Qt::AltModifier);
         },
         true},
        {"popup 删除 of the empty group 组二", [](RuleEditor* ed) { MenuCommand(ed, QStringLiteral("组二"), "Del"); },
         true},
        {"drop onto the group 组二",
         [](RuleEditor* ed) {
             // The drag's own loop cannot be steered by synthetic input: the tree hands the
             // drop over as a real drop does.
             emit ed->Tree()->ItemDropped(NodeNamed(ed, QStringLiteral("B")), NodeNamed(ed, QStringLiteral("组二")));
             mktest::HandlePendingEvents();
         }},
        {"the window's close box",
         [](RuleEditor* ed) {
             QCloseEvent close;  // what the window system sends for a click on the close box
             QApplication::sendEvent(WindowOf(ed), &close);
             mktest::HandlePendingEvents();
         }},
        {"popup 删除 of the rule shown", [](RuleEditor* ed) { MenuCommand(ed, QStringLiteral("B"), "Del"); }, true,
         false, true},
        {"Alt+Delete of the rule shown", [](RuleEditor* ed) { Key(ed, Qt::Key_Delete, Qt::AltModifier); }, true, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRules();
        const int rows = Rows();
        const int groups = Groups();
        const QString groupB = GroupOf(QStringLiteral("B"));
        bool closed = false;
        RunModalAs<RuleEditor>(
            [&] { OpenEditor(Kind()); },
            [&](RuleEditor* ed) {
                MakeRefused(ed);
                messages.clear();
                c.act(ed);
                mktest::HandlePendingEvents();
                EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened after the refusal";
                if (auto* menu = QApplication::activePopupWidget()) menu->close();
                if (!ed->isVisible()) return void(closed = true);
                if (!c.bDeleted || Variant() == u"cj-level") {
                    EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                    ASSERT_TRUE(ed->Tree()->currentItem());
                    EXPECT_EQ(ed->Tree()->currentItem()->text(0),
                              QString::fromUtf8(c.name).contains(QStringLiteral("组二")) && c.asks && Variant() != u"cj-level"
                                  ? QStringLiteral("组二")
                                                                                                : QStringLiteral("B"));
                }
                Click(ed->CancelButton());
            },
            true);
        EXPECT_FALSE(closed) << "the window closed with the refused edit";
        // A field that refuses to be left (a level's cleared name) stops the command before
        // anything is asked: each act that leaves it is told once.
        const bool field = Variant() == u"cj-level";
        QStringList expected;
        if (field) {
            expected << Refusal();
            if (c.asks && QString::fromUtf8(c.name).startsWith(u"click")) expected << Refusal();
        } else {
            if (c.asks) expected << QStringLiteral("是否要删除？");
            if (c.refused) expected << Refusal();
        }
        EXPECT_EQ(messages.join(u'|').toStdString(), expected.join(u'|').toStdString());
        const bool deleted = c.bDeleted && !field;
        EXPECT_EQ(Rows(), rows - (deleted ? 1 : 0));
        EXPECT_EQ(Groups(), groups) << "the group was deleted";
        EXPECT_EQ(Stored(QStringLiteral("A")).toStdString(), before[QStringLiteral("A")].toStdString());
        if (!deleted) {
            EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
            EXPECT_EQ(GroupOf(QStringLiteral("B")), groupB) << "B was moved";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysRefusedLeave, ::testing::Values("post", "cj-tidy", "cj-level"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = i.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A parameter name refused in the grid's open cell editor stops a tree command given by
// its shortcut: one message, the cell cleared and selected, nothing added or deleted.
class EditorKeysRefusedCell : public EditorKeysHeldEdits {
protected:
    // A double click opens the grid's first cell, whose name is then replaced by one the
    // grid refuses.
    static void TypeRefusedNameInFirstCell(TFrm_pz_post* ed) {
        QTableWidget* grid = ed->paralist;
        QTest::mouseDClick(WindowOf(grid), Qt::LeftButton, {},
                           grid->viewport()->mapTo(ed, grid->visualItemRect(grid->item(0, 0)).center()));
        ASSERT_TRUE(WaitFor([grid] { return grid->viewport()->isAncestorOf(QApplication::focusWidget()); }));
        QWidget* cell = QApplication::focusWidget();
        Key(cell, Qt::Key_A, Qt::ControlModifier);
        TypeInto(cell, "a<b");
    }
};

TEST_P(EditorKeysRefusedCell, AShortcutStopsAtTheRefusedCell) {
    for (const Qt::Key command : {Qt::Key_Delete, Qt::Key_I, Qt::Key_C}) {
        SCOPED_TRACE(command == Qt::Key_Delete ? "Alt+Delete" : command == Qt::Key_I ? "Alt+I" : "Alt+C");
        MakeRules();
        const int rows = Rows();
        RunModalAs<TFrm_pz_post>(
            [&] { OpenEditor(Kind()); },
            [&](TFrm_pz_post* ed) {
                mktest::ClickTab(ed->Pages, QStringLiteral("发布项"));
                QTableWidget* grid = ed->paralist;
                Click(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
                ASSERT_TRUE(WaitForFocus(grid));
                TypeInto(grid, "a<b");  // opens the cell editor with the typing
                ASSERT_TRUE(WaitFor([grid] { return grid->isPersistentEditorOpen(grid->currentIndex()) ||
                                                    grid->viewport()->isAncestorOf(QApplication::focusWidget()); }));
                messages.clear();
                Key(ed, command, Qt::AltModifier);
                mktest::HandlePendingEvents();
                EXPECT_EQ(messages.join(u'|').toStdString(), "参数名不能含有“% < > = / \\ ' ,”等符号");
                EXPECT_EQ(grid->item(0, 0)->text(), QString());
                EXPECT_EQ(grid->currentRow(), 0);
                EXPECT_EQ(grid->currentColumn(), 0);
                EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
                EXPECT_FALSE(RenameOpen(ed));
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(Rows(), rows);
        EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
    }
}

// A parameter name refused in the grid's open cell editor, left by a right click on
// another rule: one refusal with its own message (told in a real box), no menu, the tree
// on the rule shown and drawn so, the cell cleared and selected; the first 取消 then
// closes.
TEST_P(EditorKeysRefusedCell, ARightClickStopsAtTheRefusedCell) {
    Prompts() = ConfigPrompts();
    MakeRules();
    const int rows = Rows();
    bool closed = false;
    RunModalAs<TFrm_pz_post>(
        [&] { OpenEditor(Kind()); },
        [&](TFrm_pz_post* ed) {
            mktest::ClickTab(ed->Pages, QStringLiteral("发布项"));
            ASSERT_NO_FATAL_FAILURE(TypeRefusedNameInFirstCell(ed));
            QTableWidget* grid = ed->paralist;
            mktest::BoxCounter boxes;
            RightClick(ed, QStringLiteral("A"));
            ASSERT_TRUE(WaitFor([&] { return !boxes.texts.isEmpty() && QApplication::activeModalWidget() == ed; }));
            mktest::HandlePendingEvents();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened after the refusal";
            if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
            EXPECT_EQ(boxes.texts.join(u'|').toStdString(), "参数名不能含有“% < > = / \\ ' ,”等符号");
            EXPECT_EQ(ed->NameLabel()->text(), QStringLiteral("B"));
            ASSERT_TRUE(ed->Tree()->currentItem());
            EXPECT_EQ(ed->Tree()->currentItem()->text(0), QStringLiteral("B"));
            ASSERT_EQ(ed->Tree()->selectedItems().size(), 1);
            EXPECT_EQ(ed->Tree()->selectedItems().first()->text(0), QStringLiteral("B"));
            EXPECT_EQ(grid->item(0, 0)->text(), QString());
            EXPECT_EQ(grid->currentRow(), 0);
            EXPECT_EQ(grid->currentColumn(), 0);
            ed->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(ed));
            Click(ed->CancelButton());
            mktest::HandlePendingEvents();
            closed = !ed->isVisible();
            EXPECT_TRUE(closed) << "the first 取消 did not close the window";
            EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'|').toStdString();
        },
        true);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
    EXPECT_EQ(Stored(QStringLiteral("A")).toStdString(), before[QStringLiteral("A")].toStdString());
}

// 取消 drops what is typed with the rest, a name its check refuses included: in the
// grid's open cell or in a parameter name field, the first click on 取消 closes the window
// without a word and nothing is stored.
TEST_P(EditorKeysRefusedCell, CancelDropsARefusedName) {
    struct Case {
        const char* name;
        std::function<void(TFrm_pz_post*)> type;
    };
    const Case cases[] = {
        {"the grid's open cell",
         [](TFrm_pz_post* ed) {
             ASSERT_NO_FATAL_FAILURE(TypeRefusedNameInFirstCell(ed));
         }},
        {"标题发布参数名",
         [](TFrm_pz_post* ed) {
             Click(ed->ptitle);
             ASSERT_TRUE(WaitForFocus(ed->ptitle));
             Key(ed->ptitle, Qt::Key_End);
             TypeInto(ed->ptitle, "a<b");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRules();
        messages.clear();
        bool closed = false;
        RunModalAs<TFrm_pz_post>(
            [&] { OpenEditor(Kind()); },
            [&](TFrm_pz_post* ed) {
                mktest::ClickTab(ed->Pages, QStringLiteral("发布项"));
                c.type(ed);
                Click(ed->CancelButton());
                mktest::HandlePendingEvents();
                closed = !ed->isVisible();
                EXPECT_TRUE(closed) << "the first 取消 did not close the window";
            },
            true);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
        EXPECT_EQ(Stored(QStringLiteral("B"), QStringLiteral("ptitle")), QStringLiteral("subject"));
        EXPECT_EQ(Stored(QStringLiteral("B"), QStringLiteral("paralist")), QStringLiteral("subject\r\n"));
    }
}

// A press on 取消 whose click ends elsewhere (the button let go away from it) cancels
// nothing: the name in the grid's cell is refused then, with its message, as any other
// leave refuses it.
TEST_P(EditorKeysRefusedCell, APressOnCancelLetGoElsewhereRefusesTheName) {
    MakeRules();
    RunModalAs<TFrm_pz_post>(
        [&] { OpenEditor(Kind()); },
        [&](TFrm_pz_post* ed) {
            mktest::ClickTab(ed->Pages, QStringLiteral("发布项"));
            ASSERT_NO_FATAL_FAILURE(TypeRefusedNameInFirstCell(ed));
            QTableWidget* grid = ed->paralist;
            messages.clear();
            QPushButton* cancel = ed->CancelButton();
            QTest::mousePress(WindowOf(cancel), Qt::LeftButton, {}, cancel->mapTo(ed, cancel->rect().center()));
            QApplication::processEvents();
            QTest::mouseRelease(WindowOf(cancel), Qt::LeftButton, {}, ed->NameLabel()->mapTo(ed, QPoint(2, 2)));
            mktest::HandlePendingEvents();
            EXPECT_TRUE(ed->isVisible());
            EXPECT_EQ(messages.join(u'|').toStdString(), "参数名不能含有“% < > = / \\ ' ,”等符号");
            EXPECT_EQ(grid->item(0, 0)->text(), QString());
            EXPECT_TRUE(ed->btn_parasave->isEnabled());
            Click(ed->CancelButton());
        },
        true);
    EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
}

// Every way out that stores checks the name being typed as 确定 does: 确定, 应用 and the
// close box (what Alt+F4 also sends) with a refused 标题发布参数名 or a refused name in the
// grid's open cell each tell the refusal once and keep the window open; nothing is stored,
// and the first 取消 then closes.
TEST_P(EditorKeysRefusedCell, EveryWayOutThatStoresRefusesARefusedName) {
    struct Typed {
        const char* name;
        std::function<void(TFrm_pz_post*)> type;
        const char* refusal;
    };
    const Typed typed[] = {
        {"标题发布参数名",
         [](TFrm_pz_post* ed) {
             Click(ed->ptitle);
             ASSERT_TRUE(WaitForFocus(ed->ptitle));
             Key(ed->ptitle, Qt::Key_End);
             TypeInto(ed->ptitle, "<");
         },
         "名称不能含有“< > = / @ % ' ”等符号"},
        {"the grid's open cell", [](TFrm_pz_post* ed) { ASSERT_NO_FATAL_FAILURE(TypeRefusedNameInFirstCell(ed)); },
         "参数名不能含有“% < > = / \\ ' ,”等符号"},
    };
    const std::pair<const char*, std::function<void(TFrm_pz_post*)>> ways[] = {
        {"确定", [](TFrm_pz_post* ed) { Click(ed->OkButton()); }},
        {"应用", [](TFrm_pz_post* ed) { Click(ed->ApplyButton()); }},
        {"the close box",
         [](TFrm_pz_post* ed) {
             QCloseEvent close;  // what the window system sends for the close box and Alt+F4
             QApplication::sendEvent(WindowOf(ed), &close);
         }},
    };
    for (const Typed& t : typed) {
        for (const auto& [way, out] : ways) {
            // Nothing typed but the open cell: 应用 is still greyed.
            if (std::string(way) == "应用" && std::string(t.name) != "标题发布参数名") continue;
            SCOPED_TRACE(std::string(t.name) + " / " + way);
            MakeRules();
            messages.clear();
            bool closed = false;
            RunModalAs<TFrm_pz_post>(
                [&] { OpenEditor(Kind()); },
                [&](TFrm_pz_post* ed) {
                    mktest::ClickTab(ed->Pages, QStringLiteral("发布项"));
                    t.type(ed);
                    out(ed);
                    mktest::HandlePendingEvents();
                    ASSERT_TRUE(ed->isVisible()) << "the window closed with the refused name";
                    EXPECT_EQ(messages.join(u'|').toStdString(), t.refusal);
                    EXPECT_EQ(ed->Pages->currentIndex(), 1);
                    Click(ed->CancelButton());
                    mktest::HandlePendingEvents();
                    closed = !ed->isVisible();
                },
                true);
            EXPECT_TRUE(closed) << "the first 取消 did not close the window";
            EXPECT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
            EXPECT_EQ(Stored(QStringLiteral("B"), QStringLiteral("ptitle")), QStringLiteral("subject"));
            EXPECT_EQ(Stored(QStringLiteral("B"), QStringLiteral("paralist")), QStringLiteral("subject\r\n"));
            EXPECT_EQ(Stored(QStringLiteral("B")).toStdString(), before[QStringLiteral("B")].toStdString());
        }
    }
}

// A refused name stored in a field not shown (an older rule): 确定 and the close box tell
// it with the field brought to the front and focused, and the window stays; nothing is
// stored.
TEST_P(EditorKeysRefusedCell, AStoredRefusedNameIsShownWithItsMessage) {
    const std::pair<const char*, std::function<void(TFrm_pz_post*)>> ways[] = {
        {"确定", [](TFrm_pz_post* ed) { Click(ed->OkButton()); }},
        {"the close box",
         [](TFrm_pz_post* ed) {
             QCloseEvent close;  // what the window system sends for the close box and Alt+F4
             QApplication::sendEvent(WindowOf(ed), &close);
         }},
    };
    for (const auto& [way, out] : ways) {
        SCOPED_TRACE(way);
        MakeRules();
        mktest::ExecSql(QStringLiteral("update rule_post set pfiles='files<' where id=%1").arg(ids[QStringLiteral("B")]));
        messages.clear();
        RunModalAs<TFrm_pz_post>(
            [&] { OpenEditor(Kind()); },
            [&](TFrm_pz_post* ed) {
                ASSERT_EQ(ed->Pages->currentIndex(), 0);
                out(ed);
                mktest::HandlePendingEvents();
                ASSERT_TRUE(ed->isVisible()) << "the window closed with the refused name";
                EXPECT_EQ(messages.join(u'|').toStdString(), "名称不能含有“< > = / @ % ' ”等符号");
                EXPECT_EQ(ed->Pages->currentIndex(), 1) << "the field's page is not shown";
                EXPECT_EQ(QApplication::focusWidget(), ed->pfiles);
                Click(ed->CancelButton());
            },
            true);
        EXPECT_EQ(Stored(QStringLiteral("B"), QStringLiteral("pfiles")), QStringLiteral("files<"));
    }
}

// The edit menu of a name field that holds a refused name (a right click on it, to paste
// say) leaves nothing: no message, the text kept; the name is refused when the field is
// left.
TEST_P(EditorKeysRefusedCell, AFieldsOwnMenuIsNoLeave) {
    MakeRules();
    messages.clear();
    RunModalAs<TFrm_pz_post>(
        [&] { OpenEditor(Kind()); },
        [&](TFrm_pz_post* ed) {
            mktest::ClickTab(ed->Pages, QStringLiteral("发布项"));
            Click(ed->ptitle);
            ASSERT_TRUE(WaitForFocus(ed->ptitle));
            Key(ed->ptitle, Qt::Key_End);
            TypeInto(ed->ptitle, "<");
            QTest::mouseClick(WindowOf(ed->ptitle), Qt::RightButton, {}, ed->ptitle->mapTo(ed, ed->ptitle->rect().center()));
            EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000)) << "no edit menu";
            if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
            mktest::HandlePendingEvents();
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            EXPECT_EQ(ed->ptitle->text(), QStringLiteral("subject<"));
            Key(ed->ptitle, Qt::Key_Tab);
            mktest::HandlePendingEvents();
            EXPECT_EQ(messages.join(u'|').toStdString(), "名称不能含有“< > = / @ % ' ”等符号");
            Click(ed->CancelButton());
        },
        true);
    EXPECT_EQ(Stored(QStringLiteral("B"), QStringLiteral("ptitle")), QStringLiteral("subject"));
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorKeysRefusedCell, ::testing::Values("post"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });


}  // namespace
