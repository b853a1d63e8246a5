#pragma once
// "db backup", "db verify" and "db restore": the two databases through the engine's services
// manager, the site keys copied beside them.

#include "AdminVerbs.h"

#include <cstdint>
#include <memory>
#include <vector>

void AddBackupVerbs(std::vector<std::unique_ptr<TAdminVerb>>& verbs);

// The stored serial counter after margin more allocations, wrapping as the allocation does
// (after lngMax + 1 comes 2). Requires 0 <= margin < lngMax.
int64_t SerialCounterAfterMargin(int64_t counter, int64_t lngMax, int64_t margin);
