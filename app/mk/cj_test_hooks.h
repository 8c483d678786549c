#pragma once
// Hands the collection-rule editor's step tests the run road's routines.

namespace mk {

void InstallCjTestHooks();

}  // namespace mk
