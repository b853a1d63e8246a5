#include "AdminTable.h"

#include <algorithm>

void PrintTable(QTextStream& out, bool terminal, const QStringList& header,
                const QList<QStringList>& rows) {
    if (!terminal) {
        for (const QStringList& row : rows)
            out << row.join(u'\t') << '\n';
        return;
    }
    QList<qsizetype> widths;
    for (const QString& h : header)
        widths << h.size();
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i >= widths.size())
                widths << 0;
            widths[i] = std::max(widths[i], row[i].size());
        }
    const auto line = [&](const QStringList& cells) {
        QString text;
        for (qsizetype i = 0; i < cells.size(); ++i)
            text += i + 1 < cells.size() ? cells[i].leftJustified(widths[i] + 2) : cells[i];
        out << text << '\n';
    };
    line(header);
    for (const QStringList& row : rows)
        line(row);
}
