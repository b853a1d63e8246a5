/*
 * Small helpers used across the program: version text, thread identity, host name, text for
 * booleans, a seconds clock, string and hex utilities, and conversion of the locale's date and
 * time formats into dd/mm/yyyy and hh/nn/ss patterns. The only shared state is the main thread's
 * number: RememberMainThread sets it and IsMainThread_b compares against it, so RememberMainThread
 * must run on the main thread before the answer means anything. The words that are shown to users
 * go through res, so they follow the installed translation.
 */
#include "unitUtils.h"

#include "AddressList.h"
#include "Errors.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Kernel thread number of the main thread. It stays -1, a value gettid never returns, until
// RememberMainThread runs, so IsMainThread_b is false on every thread before that call.
std::atomic<int64_t> g_mainThreadID{-1};

// Looks the text up in the "Resource" translation context. When no translation is installed, Qt
// returns the text itself.
QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}
} // namespace

QString VersionText_str(const QString& version, bool withBuild, bool shortForm) {
    const QString v = version.trimmed();
    if (v.isEmpty())
        return {};
    if (!v.contains(u'.'))
        return v + QStringLiteral(".00");
    // Parts after the fourth are ignored and missing parts read as empty. For "2.1", d is empty,
    // so the short form is "2.00" and the normal form is "2.01".
    const QStringList p = v.split(u'.');
    const QString a = p.value(0);
    const QString b = p.value(1);
    const QString d = p.value(3);
    if (shortForm)
        return a + u'.' + RightStr(QStringLiteral("00") + d, 2);
    QString out = a + u'.' + RightStr(QStringLiteral("00") + b, 2);
    if (withBuild)
        out += QStringLiteral("  ") + res("build") + u' ' + d;
    return out;
}

// The Linux kernel thread id, taken straight from the gettid system call.
int64_t Ulmex_GetCurrentThreadID() {
    return int64_t(::syscall(SYS_gettid));
}

void RememberMainThread() {
    g_mainThreadID = Ulmex_GetCurrentThreadID();
}

bool IsMainThread_b() {
    return g_mainThreadID.load() == Ulmex_GetCurrentThreadID();
}

// The host name is trimmed and then capped at 256 characters.
QString ComputerName_str() {
    return QSysInfo::machineHostName().trimmed().left(256);
}

bool IsIPAddress_b(const QString& text) {
    // The one address parser of the program (AddressList.h), without its trimming.
    return text == text.trimmed() && !ParseAddress(text).isNull();
}

// Both sides are compared upper-cased. So "yes", "True" and the translated Yes or True words match
// in any case. Every other text, "1" included, gives false.
bool StrToBool_b(const QString& text) {
    const QString u = text.toUpper();
    return u == res("True").toUpper() || u == QStringLiteral("TRUE") ||
           u == QStringLiteral("YES") || u == res("Yes").toUpper();
}

QString BoolToStr_str(bool b, bool yesNo, bool translated) {
    const char* t = yesNo ? (b ? "Yes" : "No") : (b ? "True" : "False");
    return translated ? res(t) : QString::fromLatin1(t);
}

// The Julian day times 86400, plus the whole seconds of the local day. The integer division drops
// the milliseconds.
int64_t SecondClock() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.date().toJulianDay() * 86400 + now.time().msecsSinceStartOfDay() / 1000;
}

QString Reverse_str(const QString& text) {
    QString r;
    r.reserve(text.size());
    for (auto it = text.crbegin(); it != text.crend(); ++it)
        r += *it;
    return r;
}

// An empty delimiter gives an empty list, where Qt would split between every character. Empty
// fields are kept, so "a,,b" split on "," gives three items.
QStringList Split(const QString& text, const QString& delimiter) {
    if (delimiter.isEmpty())
        return {};
    return text.split(delimiter, Qt::KeepEmptyParts);
}

QByteArray HexEncode(const QByteArray& bytes) {
    return bytes.toHex().toUpper();
}

// Reads two hex digits per byte, in either case. Any other character counts as 0, and an odd
// trailing digit is dropped, so "4a1" gives the single byte 0x4A.
QByteArray HexDecode(const QByteArray& hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return 0;
    };
    QByteArray out;
    out.reserve(hex.size() / 2);
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        out.append(char((nibble(hex[i]) << 4) | nibble(hex[i + 1])));
    return out;
}

// XOR of every byte. An empty array gives 0.
uint8_t XorCheck(const QByteArray& bytes) {
    uint8_t x = 0;
    for (const char c : bytes)
        x ^= uint8_t(c);
    return x;
}

// A count of zero or less gives an empty result. A count beyond the length returns the whole text.
QString RightStr(const QString& text, int n) {
    return n <= 0 ? QString() : text.right(n);
}
QByteArray RightStr(const QByteArray& text, int n) {
    return n <= 0 ? QByteArray() : text.right(n);
}

QString PadLeft(const QString& text, int n, QChar fill) {
    return text.rightJustified(n, fill);
}

// The loop stops one short of the end, so an all-zero value keeps one digit: "000" gives "0" and
// "0042" gives "42". Surrounding spaces are trimmed first.
QString StripLeadingZeros(const QString& text) {
    QString t = text.trimmed();
    int i = 0;
    while (i < t.size() - 1 && t[i] == u'0')
        ++i;
    return t.mid(i);
}

// Field positions are 0-1 month, 2-3 day, 4-7 year, 8-9 hour, 10-11 minute and 12-13 second. The
// padding makes a bare eight-digit date read as 00:00:00. leftJustified does not cut longer text,
// so characters past the fourteenth are never read.
bool LPIStrToDateTime(const QString& text, TDateTime* out, bool raiseOnError) {
    const QString s = text.leftJustified(14, u'0');
    auto num = [&](int pos, int len, bool* ok) { return s.mid(pos, len).toInt(ok); };
    bool ok[6] = {};
    const int month = num(0, 2, &ok[0]);
    const int day = num(2, 2, &ok[1]);
    const int year = num(4, 4, &ok[2]);
    const int hour = num(8, 2, &ok[3]);
    const int minute = num(10, 2, &ok[4]);
    const int second = num(12, 2, &ok[5]);
    TDateTime dt;
    const bool digits = ok[0] && ok[1] && ok[2] && ok[3] && ok[4] && ok[5];
    // Every field must parse as a number and TryEncode must accept the combination. A month of 13
    // therefore parses but fails here.
    if (digits && TDateTime::TryEncode(year, month, day, hour, minute, second, 0, &dt)) {
        if (out)
            *out = dt;
        return true;
    }
    if (raiseOnError)
        throw EUlmex(QStringLiteral("Error - LPIStrToDateTime\r\n'") + text +
                     QStringLiteral("' is not a valid date and time"));
    return false;
}

// Formats a sample date whose day, month and year digits are all distinct, then maps each back to
// a field. Day 30 becomes dd and month 12 becomes mm. The year's 19 and 86 each become yy, so a
// four-digit year turns into yyyy, and a two-digit year's yy is widened to yyyy below.
QString DateDisplayFormat_str() {
    QString s = QLocale().toString(QDate(1986, 12, 30), QLocale::ShortFormat);
    s.replace(QStringLiteral("30"), QStringLiteral("dd"));
    s.replace(QStringLiteral("12"), QStringLiteral("mm"));
    s.replace(QStringLiteral("86"), QStringLiteral("yy"));
    s.replace(QStringLiteral("19"), QStringLiteral("yy"));
    if (!s.contains(QStringLiteral("yyyy")))
        s.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    // A locale that writes month names (the C locale: "30 Dec 1986") has no numeric short date;
    // such systems show the month first.
    if (QString(s)
            .remove(QRegularExpression(QStringLiteral("dd|mm|yyyy")))
            .contains(QRegularExpression(QStringLiteral("[A-Za-z0-9]"))))
        return QStringLiteral("mm/dd/yyyy");
    return s;
}

// Formats 22:33:44.055 in the locale's long format and maps the digits back to field names.
QString TimeDisplayFormat_str() {
    const QLocale loc = QLocale();
    // Qt's long format carries the time zone, which the display format has no field for.
    QString fmt = loc.timeFormat(QLocale::LongFormat);
    // Removes each time-zone field together with the spaces before it.
    fmt.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    QString s = loc.toString(QTime(22, 33, 44, 55), fmt).toUpper();
    // Cuts at the marker and also drops the one separator before it, so "10:33:44 PM" becomes
    // "10:33:44". A marker at position 0 empties the text.
    auto cutBefore = [&s](const QString& marker) {
        const int at = s.indexOf(marker);
        if (at >= 0)
            s.truncate(at > 0 ? at - 1 : 0);
    };
    cutBefore(QStringLiteral("AM"));
    cutBefore(QStringLiteral("PM"));
    // The milliseconds field, printed with or without its leading zero, goes together with its
    // separator.
    cutBefore(QStringLiteral("055"));
    cutBefore(QStringLiteral("55"));
    s = s.trimmed();
    s.replace(QStringLiteral("10"), QStringLiteral("hh"));
    s.replace(QStringLiteral("33"), QStringLiteral("nn"));
    s.replace(QStringLiteral("44"), QStringLiteral("ss"));
    // An hour printed as 10 means a 12-hour clock, so " ampm" is added. On a 24-hour clock the
    // hour prints as 22 and is mapped directly, so "22:33:44" gives "hh:nn:ss".
    if (s.contains(QStringLiteral("hh")))
        s += QStringLiteral(" ampm");
    else
        s.replace(QStringLiteral("22"), QStringLiteral("hh"));
    return s;
}
