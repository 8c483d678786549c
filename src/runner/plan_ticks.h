#pragma once
// The plans ticked in the main window, kept apart from the plan tree that shows them: the
// plans in tree order with their groups, which of them are ticked, the refusal of a tick
// whose plan or rules fail their check, and the tick of a group (all, some or none of its
// plans). A tree that could not be read changes nothing here, so no tick is lost with it.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace mk {

// The outcome of a plan's check as a tick asks for it.
enum class PlanCheck {
    Passed,
    Failed,  // the plan or one of its rules fails its check: the tick is refused
    Held,    // the check could not read the database (another program holds it)
};
using PlanChecker = std::function<PlanCheck(const QString& planId, QString* error)>;

enum class TickOutcome {
    Unchanged,  // already so, or a plan the tree does not hold
    Ticked,
    Refused,    // its check failed: it stays unticked
    HeldTicked, // ticked, its check waiting until the database can be read
    Unticked,
};

// The tick shown on a group: all of its plans ticked, some, or none.
enum class GroupTick { None, Some, All };

class PlanTicks {
public:
    struct Plan {
        QString id;
        QString groupId;
    };

    // The plans as the tree was read, in tree order. Ticks of plans no longer there go.
    void SetPlans(std::vector<Plan> plans);
    const std::vector<Plan>& Plans() const { return plans_; }
    bool HasPlan(const QString& id) const;
    // Whether the plans were read at least once.
    bool PlansRead() const { return read_; }

    bool IsTicked(const QString& id) const { return ticked_.contains(id); }
    // The ticked plans in tree order (before the first read: in the order ticked).
    QStringList Ticked() const;

    // Ticks the plan when its check passes; a check that could not read keeps the tick
    // and leaves the plan to be checked once the database can be read. `recheck`: a
    // ticked plan is checked again (its rules may have changed).
    TickOutcome Tick(const QString& id, const PlanChecker& check, QString* error, bool recheck = false);
    TickOutcome Untick(const QString& id);
    // Ticked plans whose check is still to be made.
    QStringList Unchecked() const;

    GroupTick GroupState(const QString& groupId) const;
    QStringList PlansOf(const QString& groupId) const;
    // A click on a group's tick ticks all of its plans unless all are ticked already.
    bool GroupClickTicks(const QString& groupId) const { return GroupState(groupId) != GroupTick::All; }

private:
    std::vector<Plan> plans_;
    QStringList ticked_;      // in the order ticked
    QSet<QString> unchecked_;  // ticked while the check could not read
    bool read_ = false;
};

}  // namespace mk
