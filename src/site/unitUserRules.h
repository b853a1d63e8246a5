#pragma once
// What a user row may hold: the user ID and the names as an editor of users stores them, and
// which text the database can keep at all. The columns are single-byte (character set NONE,
// written as Latin-1), so a character outside Latin-1 would be stored as "?" and two different
// IDs would collide. vrq_admin's user verbs and the password rules call these; they show nothing.

#include <QString>
#include <QVariant>

// The refusal for a text that holds a control character (TAB, line break, ...) or a character
// outside Latin-1; empty when every character can be stored. what names the field ("User ID").
QString UserText_Refusal(const QString& what, const QString& text);

// The refusal for a user ID (given trimmed): empty, longer than its column, or a character the
// column cannot keep. Empty when the ID can be stored.
QString UserID_Refusal(const QString& userID);

// The refusal for a first or last name (given trimmed): longer than its column or a character it
// cannot keep. column is "strFirstName" or "strLastName".
QString UserName_Refusal(const QString& column, const QString& name);

// The width of a text column of Users as the site's schema creates it (0 when it has none).
int UserColumnWidth(const QString& column);

// Whether a user row's datDeleted marks the user as deleted (a date after the empty date).
bool UserDeleted(const QVariant& datDeleted);
