/*
 * Both forms work byte by byte on the Latin-1 text after it is cut to kPasswordMaxLength, and both
 * take their per-position amount from the one key returned by key(). Byte i of a form therefore
 * depends only on byte i of the text. Each decoder undoes its encoder's step position by position.
 * Only the current-form decoder checks its input; the older-form decoder accepts any string.
 */
#include "unitPasswordForms.h"

#include <QByteArray>

namespace {

const QByteArray& key() {
    static const QByteArray k = QByteArrayLiteral("VRQ-Halvex-key");
    return k;
}

constexpr int kFirstPrintable = 0x20;
constexpr int kPrintableCount = 95;

// The rotation of character i in the older form.
int olderShift(qsizetype i) {
    // The shift is the key byte at i (wrapping over the key's length) plus 7*i, reduced modulo 95,
    // so it lies in 0..94 and changes along the text even where the key repeats; for i=3 it is
    // (key byte 3 + 21) % 95.
    return (uchar(key()[i % key().size()]) + int(i) * 7) % kPrintableCount;
}

// A 20-character password keeps only its first 15 characters, and characters outside Latin-1
// become '?' in the bytes.
QByteArray limited(const QString& password) {
    return password.left(kPasswordMaxLength).toLatin1();
}

} // namespace

QString PasswordForm_Current(const QString& password) {
    const QByteArray in = limited(password);
    QByteArray out(in.size(), '\0');
    for (qsizetype i = 0; i < in.size(); ++i)
        out[i] = char(in[i] ^ key()[i % key().size()]);
    return QString::fromLatin1(out.toHex().toUpper());
}

bool PasswordForm_CurrentDecode_b(const QString& stored, QString& password) {
    password.clear();
    const QString s = stored.trimmed();
    // An odd length cannot be whole byte pairs, and more than 30 digits would be more than 15
    // characters; either case fails with password left empty.
    if (s.size() % 2 != 0 || s.size() > 2 * kPasswordMaxLength)
        return false;
    // Only digits and A-F in either case are accepted; any other character fails the decode before
    // fromHex runs.
    for (const QChar c : s)
        if (!c.isDigit() && !(c.toUpper() >= u'A' && c.toUpper() <= u'F'))
            return false;
    const QByteArray bytes = QByteArray::fromHex(s.toLatin1());
    QByteArray out(bytes.size(), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = char(bytes[i] ^ key()[i % key().size()]);
    password = QString::fromLatin1(out);
    return true;
}

QString PasswordForm_Older(const QString& password) {
    QByteArray in = limited(password);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const int c = uchar(in[i]);
        // Bytes outside 0x20..0x7E pass through unchanged, which keeps the length. For example,
        // 0x7E (offset 94) with shift 3 becomes (94+3)%95 = 2, which is 0x22.
        if (c >= kFirstPrintable && c < kFirstPrintable + kPrintableCount)
            in[i] = char(kFirstPrintable + (c - kFirstPrintable + olderShift(i)) % kPrintableCount);
    }
    return QString::fromLatin1(in);
}

QString PasswordForm_OlderDecode(const QString& stored) {
    QByteArray in = stored.toLatin1();
    for (qsizetype i = 0; i < in.size(); ++i) {
        const int c = uchar(in[i]);
        // Adding 95 before the modulus keeps the operand non-negative, because % of a negative
        // value is negative in C++. For example, 0x22 with shift 3 gives (2-3+95)%95 = 94, which
        // is 0x7E.
        if (c >= kFirstPrintable && c < kFirstPrintable + kPrintableCount)
            in[i] = char(kFirstPrintable +
                         (c - kFirstPrintable - olderShift(i) + kPrintableCount) % kPrintableCount);
    }
    return QString::fromLatin1(in);
}
