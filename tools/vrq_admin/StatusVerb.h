#pragma once
// vrq_admin status [--json]: the running service's state, connections and counters, read from
// its status socket; exit 3 when no service answers.

#include "AdminVerbs.h"

#include <memory>

std::unique_ptr<TAdminVerb> MakeStatusVerb();
