#include "unitDBUpdate.h"

TDBUpdateOutcome DBVersionUpdate(const QString&, const TPropertyConnections&,
                                 const TDBUpdateConfirm&) {
    return {QStringLiteral("The version update is not available in this build."), false};
}
