#pragma once
// The contactless drivers' settings of a site: the card layout of the configuration record
// (loaded before), the buzzer switch of halvex.ini and the site keys in RFIDKeys.INI beside the
// databases. The server sets them after every attachment; vrq_admin before a reader test.

#include <QString>

void ContactlessSettings_Load(const QString& siteFolder);
