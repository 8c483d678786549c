// The ticked plans of the main window and their checks.
#include "runner/plan_ticks.h"

namespace mk {

// Ticks and held checks of plans missing from the new list are dropped; surviving ticks keep the
// order ticked, and from now on Ticked() and Tick() go by this list.
void PlanTicks::SetPlans(std::vector<Plan> plans) {
    plans_ = std::move(plans);
    read_ = true;
    QStringList kept;
    for (const QString& id : ticked_)
        if (HasPlan(id)) kept << id;
    ticked_ = kept;
    for (auto it = unchecked_.begin(); it != unchecked_.end();)
        it = HasPlan(*it) ? std::next(it) : unchecked_.erase(it);
}

bool PlanTicks::HasPlan(const QString& id) const {
    for (const Plan& p : plans_)
        if (p.id == id) return true;
    return false;
}

QStringList PlanTicks::Ticked() const {
    // Before the first read the ticks come back as they were ticked; afterwards in tree order,
    // e.g. plans A, B, C ticked as C then A give A, C.
    if (!read_) return ticked_;
    QStringList ids;
    for (const Plan& p : plans_)
        if (ticked_.contains(p.id)) ids << p.id;
    return ids;
}

TickOutcome PlanTicks::Tick(const QString& id, const PlanChecker& check, QString* error, bool recheck) {
    // An empty id, or an id the read tree lacks, is ignored; a ticked plan is checked again only
    // with recheck, and a missing checker counts as a pass.
    if (id.isEmpty() || (read_ && !HasPlan(id))) return TickOutcome::Unchanged;
    const bool was = IsTicked(id);
    if (was && !recheck) return TickOutcome::Unchanged;
    const PlanCheck result = check ? check(id, error) : PlanCheck::Passed;
    // A failed check also removes an earlier tick, so a recheck can untick a plan.
    if (result == PlanCheck::Failed) {
        ticked_.removeAll(id);
        unchecked_.remove(id);
        return TickOutcome::Refused;
    }
    if (!was) ticked_ << id;
    if (result == PlanCheck::Held) {
        unchecked_.insert(id);
        return TickOutcome::HeldTicked;
    }
    // A passing check clears a held mark; a rechecked plan that was already ticked reports
    // Unchanged.
    unchecked_.remove(id);
    return was ? TickOutcome::Unchanged : TickOutcome::Ticked;
}

TickOutcome PlanTicks::Untick(const QString& id) {
    unchecked_.remove(id);
    return ticked_.removeAll(id) > 0 ? TickOutcome::Unticked : TickOutcome::Unchanged;
}

QStringList PlanTicks::Unchecked() const {
    QStringList ids;
    for (const QString& id : Ticked())
        if (unchecked_.contains(id)) ids << id;
    return ids;
}

GroupTick PlanTicks::GroupState(const QString& groupId) const {
    int all = 0, ticked = 0;
    for (const Plan& p : plans_) {
        if (p.groupId != groupId) continue;
        ++all;
        if (IsTicked(p.id)) ++ticked;
    }
    // A group with no plans counts as None.
    if (ticked == 0) return GroupTick::None;
    return ticked == all ? GroupTick::All : GroupTick::Some;
}

QStringList PlanTicks::PlansOf(const QString& groupId) const {
    QStringList ids;
    for (const Plan& p : plans_)
        if (p.groupId == groupId) ids << p.id;
    return ids;
}

}  // namespace mk
