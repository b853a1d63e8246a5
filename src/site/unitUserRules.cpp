/*
 * Checks the text a user row can store. Each character is checked against control characters and
 * the Latin-1 range, and lengths are checked against the widths the schema declares for the Users
 * table. UserID_Refusal and UserName_Refusal check the length first, then pass the text to
 * UserText_Refusal. UserColumnWidth looks the width up in SchemaSections.
 */
#include "unitUserRules.h"

#include "DateTime.h"
#include "dbSchema.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}

// Gives at least four upper-case hex digits; for example, 0xe9 gives "U+00E9".
QString codePoint(char32_t c) {
    return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString UserText_Refusal(const QString& what, const QString& text) {
    // toUcs4 joins surrogate pairs, so a character above U+FFFF is reported once, as one code
    // point.
    for (const char32_t c : text.toUcs4()) {
        // C0 and C1 controls and DEL: a TAB would split vrq_admin's lists, a line break the grids.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return res("%1 must not contain control characters (%2).").arg(what, codePoint(c));
        if (c > 0xFF)
            return res("%1 must not contain \"%2\" (%3): only Latin-1 characters can be stored.")
                .arg(what, QString::fromUcs4(&c, 1), codePoint(c));
    }
    return {};
}

// The first CreateTable or AddColumns step on Users that declares the column wins; the result is 0
// when none does.
int UserColumnWidth(const QString& column) {
    for (const TSchemaSection& section : SchemaSections())
        for (const TSchemaStep& step : section.steps)
            if ((step.kind == TSchemaStep::CreateTable || step.kind == TSchemaStep::AddColumns) &&
                step.table.compare(QLatin1String("Users"), Qt::CaseInsensitive) == 0)
                for (const TFieldInfo& f : step.fields)
                    if (f.Name.compare(column, Qt::CaseInsensitive) == 0)
                        return f.Size;
    return 0;
}

QString UserID_Refusal(const QString& userID) {
    // A static, so the width is looked up once per process.
    static const int width = UserColumnWidth(QStringLiteral("strUserID"));
    if (userID.isEmpty() || userID.size() > width)
        return res("User ID must have 1 to %1 characters").arg(width);
    return UserText_Refusal(res("User ID"), userID);
}

QString UserName_Refusal(const QString& column, const QString& name) {
    const QString what = column.compare(QLatin1String("strFirstName"), Qt::CaseInsensitive) == 0
                             ? res("First name")
                             : res("Last name");
    const int width = UserColumnWidth(column);
    // A width of 0 (column not found) skips the length check, unlike for the user ID.
    if (width > 0 && name.size() > width)
        return res("%1 must not be longer than %2 characters.").arg(what).arg(width);
    return UserText_Refusal(what, name);
}

bool UserDeleted(const QVariant& datDeleted) {
    if (datDeleted.isNull() || !datDeleted.isValid())
        return false;
    // The row counts as deleted only when the converted date's value is above 0; null, invalid and
    // earlier dates count as not deleted.
    return TDateTime::FromQDateTime(datDeleted.toDateTime()).value > 0;
}
