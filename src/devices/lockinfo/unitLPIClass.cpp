/*
 * Parses fixed-column lock interrogation texts into lock info objects. The helpers cut 1-based,
 * inclusive character ranges. They throw EUlmex on a text that is too short, a field that is not a
 * number, or a value outside a byte. Each Parse catches these and hands the message to Report,
 * which stores FaultText, logs it and, when ShowFaults is set, shows a box.
 * TGeneralLockIntInfo::Parse runs the base Parse first and then reads its own fields, four
 * characters further right for format 2.
 */
#include "unitLPIClass.h"

#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitTrace.h"
#include "unitUtils.h"

#include <QCoreApplication>

namespace {

// Characters from..to (1-based, inclusive) of text; a text too short is a fault.
QString chars(const QString& text, int from, int to) {
    if (text.size() < to)
        throw EUlmex(QStringLiteral("Text too short: %1 characters, position %2 needed")
                         .arg(text.size())
                         .arg(to));
    // E.g. chars("ABCDEF", 2, 4) gives "BCD".
    return text.mid(from - 1, to - from + 1);
}

int number(const QString& text, int from, int to) {
    const QString s = chars(text, from, to);
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    if (!ok)
        throw EUlmex(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

uint8_t byteValue(const QString& text, int from, int to) {
    const int v = number(text, from, to);
    if (v < 0 || v > 255)
        throw EUlmex(QStringLiteral("Range check error: %1 is not a byte").arg(v));
    return uint8_t(v);
}

bool flag(const QString& text, int pos) {
    // Only the character '1' counts as set; any other character is false.
    return chars(text, pos, pos) == QStringLiteral("1");
}

TDateTime date(const QString& text, int from, int to) {
    TDateTime dt;
    LPIStrToDateTime(chars(text, from, to), &dt, true);
    return dt;
}

} // namespace

void TBaseLockIntInfo::Report(const QString& heading, const QString& fault) {
    FaultText = fault;
    DebugLog(heading + QStringLiteral("->") + fault);
    if (ShowFaults)
        MsgCatalogBox(0, 0, {QString(), heading, fault});
}

bool TBaseLockIntInfo::Parse(const QString& text) {
    FaultText.clear();
    try {
        // Texts starting "33" are format 2. The record number is at 3-5. Format 1 then has the
        // lock number at 6-9; format 2 has a sub number at 6-8 and the lock number at 9-13.
        Format = text.startsWith(QStringLiteral("33")) ? 2 : 1;
        RecordNumber = number(text, 3, 5);
        if (Format == 1) {
            LockNumber = number(text, 6, 9);
            SubNumber = 0;
        } else {
            LockNumber = number(text, 9, 13);
            SubNumber = byteValue(text, 6, 8);
        }
        return true;
    } catch (const std::exception& e) {
        Report(QStringLiteral("Error - Base Lock Int Info Parse"), ExceptionText(e));
        return false;
    }
}

bool TGeneralLockIntInfo::Parse(const QString& text) {
    // The base fields must parse first; a fault there has already been reported.
    if (!TBaseLockIntInfo::Parse(text))
        return false;
    Count = 0;
    // Format 2 fields sit four characters further right.
    const int o = Format == 2 ? 4 : 0;
    try {
        const QString name = m_lookup ? m_lookup(LockNumber) : QString();
        // With no lookup, or an empty name, the lock name is the translated "Unknown".
        LockName = name.isEmpty() ? QCoreApplication::translate("Resource", "Unknown") : name;
        ValueA = number(text, 15 + o, 18 + o);
        for (int i = 0; i < 8; ++i)
            Flags[size_t(i)] = flag(text, 19 + o + i);
        ValueB = byteValue(text, 27 + o, 29 + o);
        Date1 = date(text, 30 + o, 43 + o);
        Flags[8] = flag(text, 44 + o);
        Date2 = date(text, 45 + o, 58 + o);
        Flags[9] = flag(text, 59 + o);
        // Eight zeros in the third date field mean there is no third date. Date3 then copies Date2
        // and Count is read from 72-77, with no format offset.
        if (chars(text, 60 + o, 67 + o) == QStringLiteral("00000000")) {
            Date3 = Date2;
            Count = number(text, 72, 77);
        } else {
            Date3 = date(text, 60 + o, 73 + o);
        }
        Flags[10] = flag(text, 74 + o);
        ValueC = byteValue(text, 75 + o, 75 + o);
        ValueD = byteValue(text, 76 + o, 76 + o);
        ValueE = byteValue(text, 77 + o, 79 + o);
        return true;
    } catch (const std::exception& e) {
        Report(QStringLiteral("Error - General Lock Int Parse Data"), ExceptionText(e));
        return false;
    }
}
