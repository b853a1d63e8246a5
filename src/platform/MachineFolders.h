#pragma once
// Folders every process of a computer must agree on, whoever runs it: the server, its service
// and window copies, vrq_admin and the tools.

#include <QString>

// The machine-wide run folder: $HALVEX_RUN_FOLDER, else /run/halvex (made by the service unit).
QString MachineRunFolder();
// MachineRunFolder() when it exists, else /tmp: where machine-wide mutexes live.
QString MachineWideFolder();

// The embedded database engine's lock folder: $FIREBIRD_LOCK, else <run folder>/firebird when the
// run folder exists, else /tmp/firebird. Two lock folders on one database file corrupt it, so
// there is no other choice and no private fallback.
QString EmbeddedLockFolder();
// Makes the folder when missing; false with the reason when this process cannot use it.
bool EmbeddedLockFolder_Usable(QString* reason);
