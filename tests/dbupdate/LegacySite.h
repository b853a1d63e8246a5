#pragma once
// Sites made the old way: the hand-written schema with the target versions stamped on it.

#include "FbConnection.h"

void LegacyCreateMainSchema(TFbConnection& db);
void LegacyCreateLogSchema(TFbConnection& db);
