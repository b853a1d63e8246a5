/*
 * Turns a layout text of 0x7F-separated items into field definitions and back, prints one text per
 * field with that field's font at its device position, and splits a key string into track texts
 * and print texts. SetCommString must fill the fields before Print_Lines, which pairs texts[i]
 * with field i. Printed bytes pass through CharsetText, which picks an iconv code page from the
 * field's charset number. Exceptions raised while parsing or printing are caught at the public
 * methods and returned as ErrorOccurred_str texts; ParseHalvexKeyString_b instead rethrows them
 * with its own prefix.
 */
#include "unitKeyPrintLayoutBase.h"

#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitPrinterOutput.h"
#include "unitTrace.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// Surrounding whitespace is ignored, so " 12" gives 12. An empty or non-numeric item throws, and
// SetCommString turns that into its error text instead of storing 0.
int ItemToInt(const QByteArray& item) {
    bool ok = false;
    const int value = item.trimmed().toInt(&ok);
    if (!ok)
        throw EUlmex(
            QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(item)));
    return value;
}

// Accepts both letter cases and returns -1 for any other character, which DecodeTrackBits then
// rejects.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

struct TCharsetCodec {
    int charset;
    const char* codec;
};

// Windows font charsets and their code pages.
constexpr TCharsetCodec kCharsetCodecs[] = {
    {0, "CP1252"},     // ANSI
    {1, "CP1252"},     // DEFAULT: the system code page of a Western site
    {2, "ISO-8859-1"}, // SYMBOL: the bytes are the symbol font's own codes
    {77, "MACINTOSH"}, // MAC
    {128, "CP932"},    // SHIFTJIS
    {129, "CP949"},    // HANGEUL
    {130, "JOHAB"},    // JOHAB
    {134, "CP936"},    // GB2312
    {136, "CP950"},    // CHINESEBIG5
    {161, "CP1253"},   // GREEK
    {162, "CP1254"},   // TURKISH
    {163, "CP1258"},   // VIETNAMESE
    {177, "CP1255"},   // HEBREW
    {178, "CP1256"},   // ARABIC
    {186, "CP1257"},   // BALTIC
    {204, "CP1251"},   // RUSSIAN
    {222, "CP874"},    // THAI
    {238, "CP1250"},   // EASTEUROPE
    {255, "CP437"},    // OEM
};

// Owns one iconv descriptor that converts from the given code page to UTF-8. Copying is deleted so
// the descriptor is closed only once. A failed iconv_open leaves the invalid marker, which is
// never closed.
class TIconv {
public:
    explicit TIconv(const char* from) : m_cd(iconv_open("UTF-8", from)) {}
    ~TIconv() {
        if (Valid())
            iconv_close(m_cd);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valid() const { return m_cd != iconv_t(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

} // namespace

// Linear scan of the table. Charsets 0 and 1, and any unlisted number such as 999, all give
// CP1252.
const char* CharsetCodec(int charset) {
    for (const TCharsetCodec& c : kCharsetCodecs)
        if (c.charset == charset)
            return c.codec;
    return "CP1252";
}

// ISO-8859-1 is read directly by Qt because each byte is its own code point. A code page the iconv
// library does not know also falls back to Latin-1 instead of failing.
QString CharsetText(int charset, const QByteArray& bytes) {
    const char* codec = CharsetCodec(charset);
    if (std::strcmp(codec, "ISO-8859-1") == 0)
        return QString::fromLatin1(bytes);
    const TIconv cd(codec);
    if (!cd.Valid())
        return QString::fromLatin1(bytes);
    // A byte gives at most one character of three UTF-8 bytes, or the replacement character.
    QByteArray out(bytes.size() * 3 + 4, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* to = out.data();
    size_t toLeft = size_t(out.size());
    // iconv converts as far as it can and stops at a bad byte. That byte is skipped, a replacement
    // character is written, and conversion resumes. E2BIG, or fewer than three free output bytes,
    // ends the loop and keeps what was converted so far.
    while (inLeft > 0) {
        if (iconv(cd.get(), &in, &inLeft, &to, &toLeft) != size_t(-1))
            break;
        if (errno == E2BIG || toLeft < 3)
            break;
        // A byte without a character here, or a lead byte without its trail.
        ++in, --inLeft;
        std::memcpy(to, "\xEF\xBF\xBD", 3);
        to += 3, toLeft -= 3;
    }
    // Only the bytes actually written are kept. For example, 2 input bytes allocate 10, and if
    // each converts to one UTF-8 byte, 8 are cut off.
    out.truncate(to - out.data());
    return QString::fromUtf8(out);
}

// For example, where "X", blanks 2 and text "bad" give "X: An error occurred:   bad": the
// heading's own space plus two blanks.
QString ErrorOccurred_str(const QString& where, int blanks, const QString& text) {
    return QStringLiteral("%1: An error occurred: ").arg(where) + QString(blanks, QChar(' ')) +
           text;
}

// Rebuilds the cached font from the current members on every call and returns a reference to that
// member, valid until the next call on the same field. Pitch 1 forces variable width. Pitch 2
// forces fixed width with a typewriter hint, so Qt prefers a monospace fallback. Other pitches
// keep the defaults. Style bits above fsStrikeOut are ignored.
const QFont& TKeyPrintFieldDef::Font() {
    m_font = QFont(strFont_Name);
    // The charset decides how the text bytes are read (CharsetText); Qt fonts have no charset,
    // the family and its fallbacks give the glyphs.
    if (intFont_Pitch == 1) {
        m_font.setFixedPitch(false);
    } else if (intFont_Pitch == 2) {
        m_font.setFixedPitch(true);
        m_font.setStyleHint(QFont::TypeWriter);
    }
    // A size of zero or below keeps the family's default point size.
    if (intFont_Size > 0)
        m_font.setPointSize(intFont_Size);
    m_font.setBold((intFont_Style & fsBold) != 0);
    m_font.setItalic((intFont_Style & fsItalic) != 0);
    m_font.setUnderline((intFont_Style & fsUnderline) != 0);
    m_font.setStrikeOut((intFont_Style & fsStrikeOut) != 0);
    return m_font;
}

void TKeyPrintLayoutBase::SetlngOrientation(int orientation) {
    m_lngOrientation =
        orientation == kOrientationPortrait ? kOrientationPortrait : kOrientationLandscape;
}

// Each field is owned through a unique_ptr, so the returned reference stays valid while the vector
// grows, until Clear or destruction.
TKeyPrintFieldDef& TKeyPrintLayoutBase::AddField() {
    m_fields.push_back(std::make_unique<TKeyPrintFieldDef>());
    return *m_fields.back();
}

// The layout id is kept; everything else returns to its default.
void TKeyPrintLayoutBase::Clear() {
    m_strName.clear();
    m_lngOrientation = kOrientationLandscape;
    m_fields.clear();
    m_errorText.clear();
    m_lockText.clear();
}

// Empty text is rejected before splitting. Otherwise a valid text has 9·n + 1 items. For example,
// 19 items give fields from items 0..8 and 9..17 and the orientation from item 18, while 18 items
// fail the check. The font name is cut to 50 characters and the charset is reduced to its low
// byte, so 260 becomes 4. A bad number partway through leaves the fields appended before it in
// place.
QString TKeyPrintLayoutBase::SetCommString(const QByteArray& layoutText) {
    try {
        if (layoutText.isEmpty())
            return QStringLiteral("COULD NOT PARSE PRINT LAYOUT COMM STRING");
        const QList<QByteArray> items = layoutText.split(kLayoutItemSeparator);
        if ((items.size() - 1) % 9 != 0)
            return QStringLiteral("INVALID PRINT LAYOUT COMM STRING");
        for (qsizetype i = 0; i + 9 < items.size(); i += 9) {
            TKeyPrintFieldDef& field = AddField();
            field.idxKeyPrintLayoutID = ItemToInt(items[i]);
            field.idxFieldID = ItemToInt(items[i + 1]);
            field.strFont_Name = QString::fromLatin1(items[i + 2]).left(50);
            field.intFont_Charset = ItemToInt(items[i + 3]) & 0xFF;
            field.intFont_Pitch = ItemToInt(items[i + 4]);
            field.intFont_Size = ItemToInt(items[i + 5]);
            field.intFont_Style = ItemToInt(items[i + 6]);
            field.intXPos = ItemToInt(items[i + 7]);
            field.intYPos = ItemToInt(items[i + 8]);
        }
        SetlngOrientation(ItemToInt(items.last()));
        return {};
    } catch (const std::exception& e) {
        // The logged and returned text puts two blanks before the exception text; the message box
        // puts it on a new line instead.
        const QString where = QStringLiteral("TKeyPrintLayoutBase.SetCommString");
        const QString text = ErrorOccurred_str(where, 2, ExceptionText(e));
        DebugLog(text);
        MsgCatalogBox(
            0, 0,
            {QString(), ErrorOccurred_str(where, 0, QStringLiteral("\r\n")) + ExceptionText(e)});
        return text;
    }
}

// Writes nine items per field in list order, then the orientation, so SetCommString reads the
// output back into the same count. The font name goes through toLatin1, so characters outside
// Latin-1 are not kept.
QByteArray TKeyPrintLayoutBase::GetCommString() const {
    QList<QByteArray> items;
    for (const auto& f : m_fields) {
        items << QByteArray::number(f->idxKeyPrintLayoutID) << QByteArray::number(f->idxFieldID)
              << f->strFont_Name.toLatin1() << QByteArray::number(f->intFont_Charset)
              << QByteArray::number(f->intFont_Pitch) << QByteArray::number(f->intFont_Size)
              << QByteArray::number(f->intFont_Style) << QByteArray::number(f->intXPos)
              << QByteArray::number(f->intYPos);
    }
    items << QByteArray::number(m_lngOrientation);
    return items.join(kLayoutItemSeparator);
}

// A missing or unavailable selected printer arrives as an exception from NewSelectedPrinter and is
// returned as an error text with one blank.
QString TKeyPrintLayoutBase::Print_Lines(const QList<QByteArray>& texts, int orientation) {
    try {
        std::unique_ptr<QPrinter> printer = NewSelectedPrinter();
        return Print_Lines(*printer, texts, orientation);
    } catch (const std::exception& e) {
        return ErrorOccurred_str(QStringLiteral("TKeyPrintLayoutBase.Print_Lines"), 1,
                                 ExceptionText(e));
    }
}

QString TKeyPrintLayoutBase::Print_Lines(QPrinter& printer, const QList<QByteArray>& texts,
                                         int orientation) {
    const QString where = QStringLiteral("TKeyPrintLayoutBase.Print_Lines");
    QPainter painter;
    try {
        // Orientation is set before begin so that it applies to the first page.
        printer.setPageOrientation(orientation == kOrientationPortrait ? QPageLayout::Portrait
                                                                       : QPageLayout::Landscape);
        if (!painter.begin(&printer))
            throw EUlmex(QStringLiteral("Cannot start a document on printer \"%1\"")
                             .arg(printer.printerName()));
        // Extra texts or extra fields are dropped; for example, 3 texts and 5 fields print 3
        // lines.
        const qsizetype count = std::min<qsizetype>(texts.size(), m_fields.size());
        for (qsizetype i = 0; i < count; ++i) {
            TKeyPrintFieldDef& field = *m_fields[size_t(i)];
            // Binding the font to the printer device makes point sizes resolve at the printer's
            // resolution.
            painter.setFont(QFont(field.Font(), painter.device()));
            // The field's position is the top left corner of the text.
            const QFontMetricsF metrics(painter.font(), painter.device());
            // drawText takes a baseline point, so the ascent turns the stored top-left position
            // into a baseline. At y 100 with an ascent of 40 device units, the baseline is at 140.
            painter.drawText(QPointF(field.intXPos, field.intYPos + metrics.ascent()),
                             CharsetText(field.intFont_Charset, texts[i]));
        }
        // end() hands the page over; a false result counts as a failure even though every field
        // was drawn.
        if (!painter.end())
            throw EUlmex(QStringLiteral("The page could not be handed to printer \"%1\"")
                             .arg(printer.printerName()));
        return {};
    } catch (const std::exception& e) {
        // Ends a painter that is still active after an exception, so the printer is not left
        // mid-document.
        if (painter.isActive())
            painter.end();
        return ErrorOccurred_str(where, 1, ExceptionText(e));
    }
}

// For example, hex "80" with 5 bits per character, 4 data bits and offset 48 reads bits 1,0,0,0,0
// into a group of 1. Its low four bits are 1, plus 48 gives '1'. The three leftover bits are
// discarded.
QByteArray DecodeTrackBits(const QByteArray& hex, int bitsPerChar, int dataBits, int offset) {
    QByteArray out;
    int group = 0;
    int bitsInGroup = 0;
    for (const char c : hex) {
        const int nibble = HexDigit(c);
        if (nibble < 0)
            throw EUlmex(QStringLiteral("'%1' is not a hexadecimal digit").arg(QChar(c)));
        // Bits leave each nibble most significant first but fill the group from its lowest bit
        // upward.
        for (int bit = 3; bit >= 0; --bit) {
            group |= ((nibble >> bit) & 1) << bitsInGroup;
            if (++bitsInGroup == bitsPerChar) {
                out.append(char((group & ((1 << dataBits) - 1)) + offset));
                group = 0;
                bitsInGroup = 0;
            }
        }
    }
    // Bits left over that do not fill a whole group are dropped.
    return out;
}

// The search starts at index 1, so the start sentinel is never taken as the end; "%AB?CD" gives
// "AB". Without a later '?', the text is returned whole, start sentinel included.
QByteArray CutAtEndSentinel(const QByteArray& text) {
    const qsizetype end = text.indexOf('?', 1);
    if (end < 0)
        return text;
    return text.mid(1, end - 1);
}

// Each record is a type digit, two characters not read here, a two-digit length n, then its data:
// 2·n characters for types 1 to 3 and n for type 4. With length "02", four data characters are
// taken. out is reset first, so a false return or an exception leaves the records read so far in
// out.
bool ParseHalvexKeyString_b(const QByteArray& keyString, TKeyStringData& out) {
    out = TKeyStringData{};
    try {
        qsizetype pos = 0;
        while (pos < keyString.size()) {
            const char type = keyString[pos];
            if (type < '1' || type > '4')
                return false;
            if (pos + 5 > keyString.size())
                throw EUlmex(QStringLiteral("record at %1 is cut short").arg(pos + 1));
            const QByteArray lengthText = keyString.mid(pos + 3, 2);
            // Each length character must be a decimal digit, so "0A" throws instead of reaching
            // toInt.
            if (!std::isdigit(uchar(lengthText[0])) || !std::isdigit(uchar(lengthText[1])))
                throw EUlmex(QStringLiteral("'%1' is not a valid record length")
                                 .arg(QString::fromLatin1(lengthText)));
            const int n = lengthText.toInt();
            const qsizetype dataLength = type == '4' ? n : 2 * n;
            pos += 5;
            // pos has just passed the five-character header, so pos - 4 is the record's one-based
            // start.
            if (pos + dataLength > keyString.size())
                throw EUlmex(QStringLiteral("record at %1 holds fewer than %2 characters")
                                 .arg(pos - 4)
                                 .arg(dataLength));
            const QByteArray data = keyString.mid(pos, dataLength);
            pos += dataLength;
            switch (type) {
            case '1':
                // Each 7-bit group keeps its low six bits plus 32; for example, group 65 gives 1 +
                // 32 = 33, '!'.
                out.track1 = CutAtEndSentinel(DecodeTrackBits(data, 7, 6, 32));
                break;
            case '2':
                out.track2 = CutAtEndSentinel(DecodeTrackBits(data, 5, 4, 48));
                break;
            case '3':
                // Track 3 is kept as raw characters in reverse order, without bit decoding or
                // sentinel cutting.
                out.track3 = data;
                std::reverse(out.track3.begin(), out.track3.end());
                break;
            default:
                // Pieces split on '"' are appended, so a record holding A"B followed by one
                // holding C gives texts A, B and C.
                out.printTexts += data.split('"');
                break;
            }
        }
        return true;
    } catch (const std::exception& e) {
        // Every failure, including a bad hex digit from DecodeTrackBits, is rethrown with the
        // function-name prefix.
        throw EUlmex(QStringLiteral("Error - ParseHalvexKeyString_b ") + ExceptionText(e));
    }
}
