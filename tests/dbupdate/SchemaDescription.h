/*
 * Builds a Firebird database's user schema as a sorted list of text lines, so that two databases
 * compare line for line. Four catalogue queries cover columns, index segments, generators and
 * procedures, and each skips system objects by their system flag, taking a null flag as 0. Index
 * segments are first gathered per index name and then turned into one line each. The final sort
 * makes the result independent of the order in which the server returns rows.
 */
#pragma once
// A database's schema as sorted text lines, to compare sites with each other and with the
// fixture taken from a site of the hand-written schema:
//   FIELD|TABLE|FIELD|type|length|scale|not null|default source
//   INDEX|TABLE|unique|FIELD,FIELD
//   GENERATOR|NAME, PROCEDURE|NAME

#include "FbConnection.h"

#include <QMap>
#include <QStringList>

inline QStringList DescribeSchema(TFbConnection& db) {
    QStringList lines;
    // Joins each column to its domain for type, length and scale, and to its relation so that
    // system relations can be dropped. Nulls become 0 or empty. The default source is cast to
    // VARCHAR so that it can be read as text.
    const TRowSet f = db.Query(QStringLiteral(
        "SELECT TRIM(RF.RDB$RELATION_NAME) AS T, TRIM(RF.RDB$FIELD_NAME) AS F, "
        "F.RDB$FIELD_TYPE AS TY, COALESCE(F.RDB$FIELD_LENGTH, 0) AS LEN, "
        "COALESCE(F.RDB$FIELD_SCALE, 0) AS SC, COALESCE(RF.RDB$NULL_FLAG, 0) AS NN, "
        "COALESCE(CAST(RF.RDB$DEFAULT_SOURCE AS VARCHAR(300)), '') AS DF FROM RDB$RELATION_FIELDS "
        "RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE JOIN RDB$RELATIONS R ON "
        "R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0"));
    for (int i = 0; i < f.RowCount(); ++i)
        lines.append(QStringList{QStringLiteral("FIELD"), f.Str(i, QStringLiteral("T")),
                                 f.Str(i, QStringLiteral("F")),
                                 QString::number(f.Int(i, QStringLiteral("TY"))),
                                 QString::number(f.Int(i, QStringLiteral("LEN"))),
                                 QString::number(f.Int(i, QStringLiteral("SC"))),
                                 QString::number(f.Int(i, QStringLiteral("NN"))),
                                 f.Str(i, QStringLiteral("DF")).trimmed()}
                         .join(u'|'));
    // Ordering by index name and then segment position keeps each index's fields together and in
    // key order.
    const TRowSet x = db.Query(QStringLiteral(
        "SELECT TRIM(I.RDB$INDEX_NAME) AS N, TRIM(I.RDB$RELATION_NAME) AS T, "
        "COALESCE(I.RDB$UNIQUE_FLAG, 0) AS U, TRIM(S.RDB$FIELD_NAME) AS F FROM RDB$INDICES I JOIN "
        "RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE "
        "COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION"));
    QMap<QString, QStringList> indices; // name -> table, unique, fields...
    for (int i = 0; i < x.RowCount(); ++i) {
        // The first segment of a name creates the entry with table and unique flag; each segment
        // then appends its field.
        QStringList& e = indices[x.Str(i, QStringLiteral("N"))];
        if (e.isEmpty())
            e << x.Str(i, QStringLiteral("T")) << QString::number(x.Int(i, QStringLiteral("U")));
        e << x.Str(i, QStringLiteral("F"));
    }
    for (const QStringList& e : indices)
        lines.append(QStringLiteral("INDEX|%1|%2|%3").arg(e[0], e[1], e.mid(2).join(u',')));
    const TRowSet g = db.Query(QStringLiteral(
        "SELECT TRIM(RDB$GENERATOR_NAME) AS N FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, "
        "0) = 0"));
    for (int i = 0; i < g.RowCount(); ++i)
        lines.append(QStringLiteral("GENERATOR|") + g.Str(i, QStringLiteral("N")));
    const TRowSet p = db.Query(QStringLiteral(
        "SELECT TRIM(RDB$PROCEDURE_NAME) AS N FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, "
        "0) = 0"));
    for (int i = 0; i < p.RowCount(); ++i)
        lines.append(QStringLiteral("PROCEDURE|") + p.Str(i, QStringLiteral("N")));
    lines.sort();
    return lines;
}
