#pragma once
// How vrq_admin prints a list: on a terminal a header and aligned columns, into a pipe or file
// TAB-separated lines without a header, for scripts.

#include <QList>
#include <QStringList>
#include <QTextStream>

void PrintTable(QTextStream& out, bool terminal, const QStringList& header,
                const QList<QStringList>& rows);
