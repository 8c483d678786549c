// The ticked plans without a window: a tick and its check (passed, refused, held by
// another program and checked later), the group ticks, the tree order of the ticked plans
// and a tree read again, with plans gone or not read at all.
#include "runner/plan_ticks.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Plans 1, 2 in group 10 and plan 3 in group 20, in that tree order.
PlanTicks ThreePlans() {
    PlanTicks t;
    t.SetPlans({{"1", "10"}, {"2", "10"}, {"3", "20"}});
    return t;
}

// A check that answers from a table (a plan it lacks passes).
PlanChecker Answers(QMap<QString, PlanCheck> answers, int* calls = nullptr) {
    return [answers, calls](const QString& id, QString* error) {
        if (calls) ++*calls;
        const PlanCheck c = answers.value(id, PlanCheck::Passed);
        if (error) *error = c == PlanCheck::Failed ? "rules of " + id : QString();
        return c;
    };
}

}  // namespace

TEST(PlanTicks, ATickIsCheckedAndRefusedHeldOrTakenAsTheCheckSays) {
    const struct {
        const char* name;
        PlanCheck check;
        TickOutcome outcome;
        bool ticked;
        QStringList unchecked;
    } cases[] = {
        {"passed", PlanCheck::Passed, TickOutcome::Ticked, true, {}},
        {"failed", PlanCheck::Failed, TickOutcome::Refused, false, {}},
        {"held", PlanCheck::Held, TickOutcome::HeldTicked, true, {"2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanTicks t = ThreePlans();
        QString error;
        EXPECT_EQ(t.Tick("2", Answers({{"2", c.check}}), &error), c.outcome);
        EXPECT_EQ(t.IsTicked("2"), c.ticked);
        EXPECT_EQ(t.Unchecked(), c.unchecked);
        EXPECT_EQ(error, c.check == PlanCheck::Failed ? "rules of 2" : "");
    }
}

TEST(PlanTicks, ATickedPlanIsCheckedAgainOnlyWhenAskedAndAHeldOneUntilItPasses) {
    PlanTicks t = ThreePlans();
    int calls = 0;
    ASSERT_EQ(t.Tick("1", Answers({{"1", PlanCheck::Held}}, &calls), nullptr), TickOutcome::HeldTicked);
    EXPECT_EQ(t.Tick("1", Answers({}, &calls), nullptr), TickOutcome::Unchanged) << "ticked already";
    EXPECT_EQ(calls, 1);
    // Still held: ticked and waiting; then checked and passed; then its rules fail.
    EXPECT_EQ(t.Tick("1", Answers({{"1", PlanCheck::Held}}), nullptr, true), TickOutcome::HeldTicked);
    EXPECT_EQ(t.Unchecked(), QStringList{"1"});
    EXPECT_EQ(t.Tick("1", Answers({}), nullptr, true), TickOutcome::Unchanged);
    EXPECT_TRUE(t.Unchecked().isEmpty());
    EXPECT_TRUE(t.IsTicked("1"));
    EXPECT_EQ(t.Tick("1", Answers({{"1", PlanCheck::Failed}}), nullptr, true), TickOutcome::Refused);
    EXPECT_FALSE(t.IsTicked("1"));
    EXPECT_EQ(t.Untick("1"), TickOutcome::Unchanged);
    EXPECT_EQ(t.Tick("7", Answers({}), nullptr), TickOutcome::Unchanged) << "a plan the tree does not hold";
}

TEST(PlanTicks, GroupsShowAllSomeOrNoneAndAClickTicksAllUnlessAllAre) {
    PlanTicks t = ThreePlans();
    EXPECT_EQ(t.GroupState("10"), GroupTick::None);
    EXPECT_TRUE(t.GroupClickTicks("10"));
    t.Tick("2", Answers({}), nullptr);
    EXPECT_EQ(t.GroupState("10"), GroupTick::Some);
    EXPECT_TRUE(t.GroupClickTicks("10"));
    t.Tick("1", Answers({}), nullptr);
    EXPECT_EQ(t.GroupState("10"), GroupTick::All);
    EXPECT_FALSE(t.GroupClickTicks("10"));
    EXPECT_EQ(t.GroupState("20"), GroupTick::None);
    EXPECT_EQ(t.PlansOf("10"), (QStringList{"1", "2"}));
}

TEST(PlanTicks, TickedPlansFollowTheTreeAndATreeReadAgainKeepsThoseStillThere) {
    PlanTicks t = ThreePlans();
    for (const char* id : {"3", "1", "2"}) t.Tick(id, Answers({{"2", PlanCheck::Held}}), nullptr);
    EXPECT_EQ(t.Ticked(), (QStringList{"1", "2", "3"}));
    // Plan 1 deleted, plan 3 moved before plan 2: the ticks go with the plans.
    t.SetPlans({{"3", "10"}, {"2", "20"}, {"4", "20"}});
    EXPECT_EQ(t.Ticked(), (QStringList{"3", "2"}));
    EXPECT_EQ(t.Unchecked(), QStringList{"2"});
    EXPECT_EQ(t.GroupState("20"), GroupTick::Some);
}

TEST(PlanTicks, BeforeTheTreeIsReadTicksWaitForItsPlans) {
    PlanTicks t;
    EXPECT_EQ(t.Tick("5", Answers({{"5", PlanCheck::Held}}), nullptr), TickOutcome::HeldTicked);
    EXPECT_EQ(t.Tick("2", Answers({{"2", PlanCheck::Held}}), nullptr), TickOutcome::HeldTicked);
    EXPECT_EQ(t.Ticked(), (QStringList{"5", "2"}));
    t.SetPlans({{"2", "10"}});
    EXPECT_EQ(t.Ticked(), QStringList{"2"});
    EXPECT_EQ(t.Unchecked(), QStringList{"2"});
}
