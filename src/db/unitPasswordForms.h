#pragma once
// The two stored forms of a user's password. Every writer and reader of Users.strPassword_New,
// Users.strPassword and PWD_History.strPassword goes through these routines; nothing else knows
// the transformations.
//
// Current form (strPassword_New, PWD_History.strPassword): each character (Latin-1; others are
// stored as '?') is XOR-ed with the key "VRQ-Halvex-key" repeated from its first byte, and the
// result written as upper-case hex, two digits per character. At most 15 characters are kept, so
// the form has at most 30 digits. Logon compares forms exactly; the history decodes them.
//
// Older form (strPassword, VARCHAR(15)): one character per character. A printable ASCII
// character (0x20..0x7E) is rotated within those 95 characters by an amount taken from the same
// key; any other character is kept as it is. The form therefore has the text's length and stays
// printable for printable text.

#include <QString>

// The longest password the edit fields and the forms hold.
inline constexpr int kPasswordMaxLength = 15;

QString PasswordForm_Current(const QString& password);
// The text back from its current form; false (and text empty) for anything that is not an even
// number of hex digits of at most 15 characters.
bool PasswordForm_CurrentDecode_b(const QString& stored, QString& password);

QString PasswordForm_Older(const QString& password);
QString PasswordForm_OlderDecode(const QString& stored);
