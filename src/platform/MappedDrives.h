#pragma once
// Mapped network drives: a path under a CIFS/SMB mount becomes //server/share/rest, under an NFS
// mount //server/export/rest; other paths are unchanged. The reverse finds the local mount path
// of such a name, which is where this computer actually reads the files.

#include <QString>

// mountInfo = the text of a mount table in /proc/self/mountinfo form; empty reads the table of
// the process (or the file set with SetMountInfoFile).
QString ExpandMappedPath(const QString& path, const QString& mountInfo = QString());
// //server/share/rest (or \\server\share\rest) -> the local path under its mount; a name that
// is not mounted, and every other path, comes back unchanged.
QString LocalMountPath(const QString& path, const QString& mountInfo = QString());
// Reads the mount table from this file instead of /proc/self/mountinfo (empty: the real one).
void SetMountInfoFile(const QString& fileName);
