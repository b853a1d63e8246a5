// Layout text, key strings, database load and the drawn page (to a PDF file).
#include "Errors.h"
#include "fixtures/CaseName.h"
#include "print/print_test_support.h"
#include "unitKeyPrintLayout.h"
#include "unitKeyPrintLayoutBase.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace print_test;

namespace {

// Joins items with byte 0x7F, the separator that SetCommString splits on.
QByteArray Items(const QList<QByteArray>& items) {
    return items.join(char(0x7F));
}

// Returns the nine items of one field in parsed order: layout id, field id, font, charset, pitch,
// size, style, x, y. The charset is fixed at "0" and the pitch at "1". Callers that need another
// charset overwrite index 3.
QList<QByteArray> FieldItems(int field, const QByteArray& font, int size, int style, int x, int y) {
    return {"7",
            QByteArray::number(field),
            font,
            "0",
            "1",
            QByteArray::number(size),
            QByteArray::number(style),
            QByteArray::number(x),
            QByteArray::number(y)};
}

} // namespace

// Each case gives the error text SetCommString must return, and the field count and orientation
// left afterwards.
struct LayoutTextCase {
    const char* name;
    QByteArray text;
    QString error;
    size_t fields;
    int orientation;
};
VRQ_PRINT_CASE_NAME(LayoutTextCase)

TEST(LayoutText, ParsesFieldsAndOrientation) {
    const QList<QByteArray> f1 = FieldItems(1, "DejaVu Sans", 12, 1, 100, 200);
    const QList<QByteArray> f2 = FieldItems(2, "DejaVu Serif", 9, 6, 300, 400);
    // 19 items are 2 × 9 field items plus the orientation. With 18 items the second field is one
    // item short (9 + 8 + 1), and no field is kept. Orientation 3 parses to 1, and 1 is also what
    // the failed cases report.
    const LayoutTextCase cases[] = {
        {"two fields (19 items)", Items(f1 + f2 + QList<QByteArray>{"2"}), {}, 2, 2},
        {"18 items", Items(f1 + f2.mid(0, 8) + QList<QByteArray>{"2"}),
         "INVALID PRINT LAYOUT COMM STRING", 0, 1},
        {"orientation alone", "2", {}, 0, 2},
        {"orientation 3 is landscape", Items(f1 + QList<QByteArray>{"3"}), {}, 1, 1},
        {"empty text", "", "COULD NOT PARSE PRINT LAYOUT COMM STRING", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKeyPrintLayoutBase layout;
        // An empty return string means success.
        EXPECT_EQ(layout.SetCommString(c.text), c.error);
        EXPECT_EQ(layout.Fields().size(), c.fields);
        EXPECT_EQ(layout.lngOrientation(), c.orientation);
    }
}

TEST(LayoutText, FieldItemsLandInTheirPlaces) {
    TKeyPrintLayoutBase layout;
    // Every item has a distinct value, so an item stored in the wrong member shows up.
    ASSERT_EQ(layout.SetCommString(
                  Items({"7", "3", "Arial Narrow", "238", "2", "14", "13", "120", "340", "1"})),
              QString());
    ASSERT_EQ(layout.Fields().size(), 1u);
    const TKeyPrintFieldDef& f = *layout.Fields()[0];
    EXPECT_EQ(f.idxKeyPrintLayoutID, 7);
    EXPECT_EQ(f.idxFieldID, 3);
    EXPECT_EQ(f.strFont_Name, "Arial Narrow");
    EXPECT_EQ(f.intFont_Charset, 238);
    EXPECT_EQ(f.intFont_Pitch, 2);
    EXPECT_EQ(f.intFont_Size, 14);
    EXPECT_EQ(f.intFont_Style, 13);
    EXPECT_EQ(f.intXPos, 120);
    EXPECT_EQ(f.intYPos, 340);
}

TEST(LayoutText, RoundTripsThroughTheInverse) {
    const QByteArray text =
        Items(FieldItems(1, "DejaVu Sans", 12, 1, 100, 200) +
              FieldItems(2, "DejaVu Serif", 9, 6, 300, 400) + QList<QByteArray>{"2"});
    TKeyPrintLayoutBase layout;
    ASSERT_EQ(layout.SetCommString(text), QString());
    EXPECT_EQ(layout.GetCommString(), text);
    TKeyPrintLayoutBase empty;
    // A layout with no fields writes out its orientation alone, which defaults to 1.
    EXPECT_EQ(empty.GetCommString(), "1");
}

TEST(LayoutText, AppendsToExistingFields) {
    TKeyPrintLayoutBase layout;
    const QByteArray text = Items(FieldItems(1, "A", 10, 0, 1, 2) + QList<QByteArray>{"1"});
    ASSERT_EQ(layout.SetCommString(text), QString());
    // A second parse appends rather than replacing, so the same one-field text twice gives two
    // fields.
    ASSERT_EQ(layout.SetCommString(text), QString());
    EXPECT_EQ(layout.Fields().size(), 2u);
}

TEST(LayoutText, NonNumberItemIsReportedNotThrown) {
    TKeyPrintLayoutBase layout;
    // The first seven items plus "x1", "2" and "1" form one field whose x position is "x1",
    // followed by the orientation "1". The bad number comes back inside the returned text rather
    // than as an exception.
    const QString error = layout.SetCommString(
        Items(FieldItems(1, "A", 10, 0, 1, 2).mid(0, 7) + QList<QByteArray>{"x1", "2", "1"}));
    EXPECT_TRUE(error.startsWith("TKeyPrintLayoutBase.SetCommString: An error occurred:   "))
        << error.toStdString();
    EXPECT_TRUE(error.contains("x1")) << error.toStdString();
}

// When ok is false the parsed tracks and texts are not compared.
struct KeyStringCase {
    const char* name;
    QByteArray keyString;
    bool ok;
    QByteArray track1, track2, track3;
    QList<QByteArray> texts;
};
VRQ_PRINT_CASE_NAME(KeyStringCase)

TEST(KeyString, RecordsDecode) {
    // The literal key strings fix the record format independently of the Record and Track helpers.
    // Track 3 comes back reversed ("123ABC" gives "CBA321"). A text record splits at each double
    // quote. An unknown record type makes the parse return false, while an empty key string
    // succeeds with everything empty.
    const KeyStringCase cases[] = {
        {"track 1 B123", Track1Record("B123"), true, "B123", {}, {}, {}},
        {"track 1 literal %B?", "10003A28FE0", true, "B", {}, {}, {}},
        {"track 2 literal ;1?", "20002D43E", true, {}, "1", {}, {}},
        {"track 2 digits", Track2Record("1234567890=99"), true, {}, "1234567890=99", {}, {}},
        {"track 1 without end sentinel keeps every character",
         Record('1', EncodeTrack("%AB", 6, 32)),
         true,
         "%AB",
         {},
         {},
         {}},
        {"track 3 reversed", Record('3', "123ABC"), true, {}, {}, "CBA321", {}},
        {"printed texts split at quotes",
         Record('4', "ROOM 12\"JOHN SMITH\"01/02"),
         true,
         {},
         {},
         {},
         {"ROOM 12", "JOHN SMITH", "01/02"}},
        {"all records",
         Track1Record("X9") + Track2Record("55") + Record('3', "12") + Record('4', "A\"B"),
         true,
         "X9",
         "55",
         "21",
         {"A", "B"}},
        {"unknown record type", Record('4', "A") + Record('5', "00"), false, {}, {}, {}, {"A"}},
        {"empty key string", "", true, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKeyStringData data;
        EXPECT_EQ(ParseHalvexKeyString_b(c.keyString, data), c.ok);
        // After a failed parse the fields may hold partial data, so they are not checked.
        if (!c.ok)
            continue;
        EXPECT_EQ(data.track1, c.track1);
        EXPECT_EQ(data.track2, c.track2);
        EXPECT_EQ(data.track3, c.track3);
        EXPECT_EQ(data.printTexts, c.texts);
    }
}

TEST(KeyString, MalformedRecordsRaiseWithTheParserHeading) {
    // Unlike an unknown record type, which only returns false, these malformed records must raise
    // EUlmex.
    const QByteArray cases[] = {"1000", "100XY12", "10002A2", "10001ZZ", "40010ABC"};
    for (const QByteArray& keyString : cases) {
        SCOPED_TRACE(keyString.constData());
        TKeyStringData data;
        try {
            ParseHalvexKeyString_b(keyString, data);
            // Reached only if the parse returned without throwing.
            ADD_FAILURE() << "no fault raised";
        } catch (const EUlmex& e) {
            EXPECT_TRUE(e.Message().startsWith("Error - ParseHalvexKeyString_b "))
                << e.Message().toStdString();
        }
    }
}

// A data module stand-in holding rows in memory.
class MemoryLayoutStore : public IKeyPrintLayoutStore {
public:
    // Layout rows keyed by id. A missing key makes ReadLayoutRecord_b return false.
    std::map<int, TKeyPrintLayoutRecord> layouts;
    std::map<int, QList<TKeyPrintFieldDefRow>> fields;
    // When set, ReadFieldDefRows throws the way a lost connection would, which lets the load error
    // path be checked.
    bool failFieldDefs = false;
    // Counts every UpdateLayoutRecord_b call, including calls made for rows that do not exist.
    int updates = 0;

    bool ReadLayoutRecord_b(int id, TKeyPrintLayoutRecord& record) override {
        const auto it = layouts.find(id);
        if (it == layouts.end())
            return false;
        record = it->second;
        return true;
    }
    QList<TKeyPrintFieldDefRow> ReadFieldDefRows(int id) override {
        if (failFieldDefs)
            throw EUlmex("connection lost");
        // operator[] inserts and returns an empty list for an unknown id instead of failing.
        return fields[id];
    }
    void AppendLayoutRecord(const TKeyPrintLayoutRecord& r) override {
        layouts[r.idxKeyPrintLayoutID] = r;
    }
    bool UpdateLayoutRecord_b(const TKeyPrintLayoutRecord& r) override {
        // Counted before the existence check, so failed attempts are counted too.
        ++updates;
        if (!layouts.count(r.idxKeyPrintLayoutID))
            return false;
        layouts[r.idxKeyPrintLayoutID] = r;
        return true;
    }
};

class KeyPrintLayoutDb : public ::testing::Test {
protected:
    void SetUp() override {
        // Layout 5, orientation 2, with an empty lock date. The two field rows below load in the
        // order given.
        store.layouts[5] = {5, "Guest card", 2, {}};
        store.fields[5] = {{5, 1, "DejaVu Sans", 0, 1, 12, 1, 100, 150},
                           {5, 2, "DejaVu Serif", 0, 2, 8, 0, 100, 400}};
    }
    MemoryLayoutStore store;
};

TEST_F(KeyPrintLayoutDb, LoadsRecordAndFieldsInRowOrder) {
    TKeyPrintLayout layout(&store);
    EXPECT_EQ(layout.SetKeyPrintLayoutID(5), QString());
    EXPECT_EQ(layout.strName(), "Guest card");
    EXPECT_EQ(layout.lngOrientation(), 2);
    ASSERT_EQ(layout.Fields().size(), 2u);
    // Index 1 is the second row, which confirms that row order is kept.
    EXPECT_EQ(layout.Fields()[1]->strFont_Name, "DejaVu Serif");
    EXPECT_FALSE(layout.Editing());
}

TEST_F(KeyPrintLayoutDb, LayoutTextForStation) {
    QString error;
    // Builds the comm text from the stored rows with the orientation last. updates staying 0 shows
    // that building the text writes nothing back.
    const QByteArray text = LayoutTextForStation(&store, 5, error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(text, Items({"5", "1", "DejaVu Sans", "0", "1", "12", "1", "100", "150", //
                           "5", "2", "DejaVu Serif", "0", "2", "8", "0", "100", "400", "2"}));
    EXPECT_EQ(store.updates, 0);
}

TEST_F(KeyPrintLayoutDb, LoadFailuresGiveTexts) {
    {
        TKeyPrintLayout layout(&store);
        EXPECT_EQ(layout.SetKeyPrintLayoutID(9),
                  "Unable to find definition record for Key Print Layout ID 9");
    }
    {
        // Without a store, loading returns a text instead of dereferencing null.
        TKeyPrintLayout layout(nullptr);
        EXPECT_EQ(layout.SetKeyPrintLayoutID(5), "dmKeyPrintLayout not assigned");
    }
    {
        // The exception's message is appended after the ReadFieldDefs heading.
        store.failFieldDefs = true;
        TKeyPrintLayout layout(&store);
        EXPECT_EQ(layout.SetKeyPrintLayoutID(5),
                  "TKeyPrintLayout.ReadFieldDefs: An error occurred:  connection lost");
    }
}

TEST_F(KeyPrintLayoutDb, EditCycleWritesBackAndReportsAMissingRow) {
    {
        TKeyPrintLayout layout(&store);
        ASSERT_EQ(layout.SetKeyPrintLayoutID(5), QString());
        layout.SetEditing(true);
        layout.SetstrName("Staff card");
    }
    // Once the edited layout has gone out of scope, the store holds the new name and a lock date.
    EXPECT_EQ(store.layouts[5].strName, "Staff card");
    EXPECT_FALSE(store.layouts[5].datRecordLocked.IsEmpty());

    TKeyPrintLayout layout(&store);
    ASSERT_EQ(layout.SetKeyPrintLayoutID(5), QString());
    // A reload reports the lock date written by the earlier edit.
    EXPECT_TRUE(layout.LockText().startsWith("Record locked since "));
    // With the row gone, UpdateRecord returns a text naming the missing id.
    store.layouts.erase(5);
    EXPECT_EQ(layout.UpdateRecord(), "CANNOT UPDATE : Unable to find KeyPrintLayoutID: 5");
}

// Printed texts come in the code page of their field's charset.
TEST(PrintedText, DecodedWithTheFieldsCharset) {
    // Charsets 2 and 99 keep the bytes as given, so 0xE1 becomes U+00E1. A lone lead byte becomes
    // U+FFFD, and empty bytes give an empty string.
    const struct {
        int charset;
        QByteArray bytes;
        QString text;
    } table[] = {
        {0, "ROOM \xC9t\xE9", QStringLiteral("ROOM \u00C9t\u00E9")}, // ANSI
        {0, "\x80", QStringLiteral("\u20AC")},                       // euro sign
        {204, "\xCA\xEE\xEC\xED\xE0\xF2\xE0",
         QStringLiteral("\u041A\u043E\u043C\u043D\u0430\u0442\u0430")},
        {161, "\xE1\xE2\xE3", QStringLiteral("\u03B1\u03B2\u03B3")},             // GREEK
        {238, "\xB9\xE6", QStringLiteral("\u0105\u0107")},                       // EASTEUROPE
        {128, "\x83\x4A\x81\x5B\x83\x68", QStringLiteral("\u30AB\u30FC\u30C9")}, // SHIFTJIS
        {136, "\xA4\xA4", QStringLiteral("\u4E2D")},                             // CHINESEBIG5
        {134, "\xD6\xD0", QStringLiteral("\u4E2D")},                             // GB2312
        {222, "\xA1", QStringLiteral("\u0E01")},                                 // THAI
        {255, "\xC9\xCD", QStringLiteral("\u2554\u2550")},                       // OEM
        {2, "\xE1", QStringLiteral("\u00E1")},                                   // SYMBOL: as given
        {99, "\xE9", QStringLiteral("\u00E9")},                                  // not in the table
        {128, "A\x83", QStringLiteral("A\uFFFD")},                               // lead byte alone
        {204, QByteArray(), QString()},
    };
    // A failure prints the charset and the bytes in hex, which identifies the row.
    for (const auto& row : table)
        EXPECT_EQ(CharsetText(row.charset, row.bytes), row.text)
            << row.charset << " " << row.bytes.toHex().constData();
}

// The drawn page, printed to a PDF file and read back with pdftotext.
class PrintLinesPdf : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QByteArray out;
        // Skips rather than fails where pdftotext is not installed.
        if (!RunTool("pdftotext", {"-v"}, &out))
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setResolution(300);
        // A full page puts the origin at the paper corner rather than at the printable margin, so
        // positions can be checked against fixed point values.
        printer.setFullPage(true);
    }
    QTemporaryDir dir;
    // Initialised from dir, which works only because dir is declared, and so constructed, before
    // this member.
    QString pdf = dir.filePath("page.pdf");
    // HighResolution is overridden by the setResolution(300) call in SetUp.
    QPrinter printer{QPrinter::HighResolution};
};

TEST_F(PrintLinesPdf, TextsAtTheirFieldsDeviceCoordinates) {
    TKeyPrintLayoutBase layout;
    // 300 dpi: 300 units are one inch (72 pt).
    ASSERT_EQ(layout.SetCommString(Items(FieldItems(1, "DejaVu Sans", 12, 0, 300, 600) +
                                         FieldItems(2, "DejaVu Sans", 12, 0, 900, 150) +
                                         QList<QByteArray>{"2"})),
              QString());
    // Four texts are given for two fields, so the last two must not appear.
    ASSERT_EQ(layout.Print_Lines(printer, {"ALPHA", "BRAVO", "CHARLIE", "DELTA"}, 2), QString());
    TPdfPage page;
    ASSERT_TRUE(ReadPdf(pdf, page));
    EXPECT_LT(page.width, page.height) << "orientation 2 is portrait";
    const TPdfWord* alpha = page.Find("ALPHA");
    const TPdfWord* bravo = page.Find("BRAVO");
    ASSERT_TRUE(alpha && bravo);
    EXPECT_NEAR(alpha->xMin, 72, 3);
    EXPECT_NEAR(alpha->yMin, 144, 4);
    EXPECT_NEAR(bravo->xMin, 216, 3);
    EXPECT_NEAR(bravo->yMin, 36, 4);
    EXPECT_FALSE(page.Has("CHARLIE")) << "only as many texts as fields";
    EXPECT_FALSE(page.Has("DELTA"));
}

TEST_F(PrintLinesPdf, TextsInTheFieldsCharset) {
    TKeyPrintLayoutBase layout;
    QList<QByteArray> cyrillic = FieldItems(1, "DejaVu Sans", 12, 0, 300, 300);
    // Index 3 is the charset item, so this field's text is read in charset 204 and the next one in
    // 161.
    cyrillic[3] = "204";
    QList<QByteArray> greek = FieldItems(2, "DejaVu Sans", 12, 0, 300, 600);
    greek[3] = "161";
    ASSERT_EQ(layout.SetCommString(Items(cyrillic + greek + QList<QByteArray>{"2"})), QString());
    ASSERT_EQ(layout.Print_Lines(printer, {"\xCA\xEE\xEC\xED\xE0\xF2\xE0", "\xE1\xE2\xE3"}, 2),
              QString());
    TPdfPage page;
    ASSERT_TRUE(ReadPdf(pdf, page));
    EXPECT_TRUE(page.Has(QStringLiteral("\u041A\u043E\u043C\u043D\u0430\u0442\u0430")));
    EXPECT_TRUE(page.Has(QStringLiteral("\u03B1\u03B2\u03B3")));
}

TEST_F(PrintLinesPdf, OtherOrientationsPrintLandscapeWithTheFieldsFont) {
    TKeyPrintLayoutBase layout;
    ASSERT_EQ(
        layout.SetCommString(Items(FieldItems(1, "DejaVu Serif", 20, fsBold | fsItalic, 100, 100) +
                                   QList<QByteArray>{"3"})),
        QString());
    // lngOrientation() is 1 after the "3" was parsed, and 1 prints landscape.
    ASSERT_EQ(layout.Print_Lines(printer, {"ROOM"}, layout.lngOrientation()), QString());
    TPdfPage page;
    ASSERT_TRUE(ReadPdf(pdf, page));
    EXPECT_GT(page.width, page.height);
    EXPECT_TRUE(page.Has("ROOM"));
    const QByteArray fonts = PdfFonts(pdf);
    // The embedded font's name must show that both the bold and the italic flag were applied.
    EXPECT_TRUE(fonts.contains("DejaVuSerif-BoldItalic")) << fonts.constData();
}
