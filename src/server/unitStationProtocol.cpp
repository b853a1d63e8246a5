/*
 * Frames and parses the station requests. TBlockAssembler turns the raw blocks of one connection
 * into complete messages, and ExtractBody strips a frame down to its body. TStationMessage looks
 * up name=value fields and upper-cases strAction once. Classify, RunKind and CountedRequest sort a
 * message for dispatch and for counting. TReply, FrameBare and Greeting build the outgoing bytes.
 * The order of the action catalogue fixes the indexes of CountedRequestNames, which the status and
 * metrics code use to index counters.
 */
#include "unitStationProtocol.h"

#include "unitClientStationEditor.h"

namespace StationProtocol {

namespace {
char asciiUpper(char c) {
    // Only a to z is changed; every other byte, including those above 0x7F, is kept, so the locale
    // plays no part.
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
} // namespace

QByteArray ExtractBody(const QByteArray& block) {
    // For example, "x\x02strAction=LINK\x03y" gives "strAction=LINK". Without an STX the body
    // starts at 0, and without an ETX it runs to the end.
    const qsizetype stx = block.indexOf(STX);
    const qsizetype begin = stx >= 0 ? stx + 1 : 0;
    qsizetype end = block.indexOf(ETX, begin);
    if (end < 0)
        end = block.size();
    const qsizetype nul = block.indexOf('\0', begin);
    // A NUL before the ETX cuts the body there.
    if (nul >= 0 && nul < end)
        end = nul;
    // A copy of the body alone: what surrounds it in the block is not kept alive with it.
    return end - begin == block.size() ? block : QByteArray(block.constData() + begin, end - begin);
}

QByteArrayList SplitLines(const QByteArray& body) {
    QByteArrayList lines;
    qsizetype start = 0;
    // The loop runs to i == size so the last line is flushed. A CR LF pair yields an empty span
    // that is dropped, so "A\r\nB" gives {"A","B"}.
    for (qsizetype i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == '\r' || body[i] == '\n') {
            if (i > start)
                lines.append(body.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

QByteArray AsciiUpper(const QByteArray& text) {
    QByteArray u = text;
    for (char& c : u)
        c = asciiUpper(c);
    return u;
}

namespace {
bool asciiEqualNoCase(QByteArrayView a, QByteArrayView b) {
    // Sizes are compared first, then the bytes with ASCII folding only.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    return true;
}
} // namespace

TStationMessage::TStationMessage(QByteArray body)
    : m_body(std::move(body)), m_action(AsciiUpper(Field("strAction"))) {}

QByteArrayList TStationMessage::Lines() const {
    return SplitLines(m_body);
}

// Scans the body in place: a request of many short lines costs no more memory than its bytes.
QByteArray TStationMessage::Field(const QByteArray& name, bool* found) const {
    const QByteArrayView body(m_body);
    const qsizetype n = body.size();
    qsizetype start = 0;
    // The body is split the same way as SplitLines, without building a list. Lines without "=" are
    // skipped, and the whole name must match, so "strActionX" never matches "strAction". Further
    // "=" and spaces in the value are kept. An empty value and a missing field are told apart only
    // through found.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && body[i] != '\r' && body[i] != '\n')
            continue;
        if (i > start) {
            const QByteArrayView line = body.sliced(start, i - start);
            const qsizetype eq = line.indexOf('=');
            if (eq >= 0 && asciiEqualNoCase(line.first(eq), name)) {
                if (found)
                    *found = true;
                return line.sliced(eq + 1).toByteArray();
            }
        }
        start = i + 1;
    }
    if (found)
        *found = false;
    return {};
}

int64_t TStationMessage::IntField64(const QByteArray& name, int64_t def) const {
    bool ok = false;
    // Surrounding whitespace is trimmed. Text that is not a number, or a value past 64 bits, makes
    // ok false and returns def.
    const int64_t v = Field(name).trimmed().toLongLong(&ok, 10);
    return ok ? v : def;
}

int TStationMessage::IntField(const QByteArray& name, int def) const {
    bool ok = false;
    // A value past 32 bits, such as "3000000000", fails and gives def instead of wrapping.
    const int v = Field(name).trimmed().toInt(&ok, 10);
    return ok ? v : def;
}

TMessageKind Classify(const QByteArray& body) {
    // Beacons must match exactly, while the GO keywords only have to start the body, so
    // "GOLISTENx" is GoListen. The comparison is case-sensitive, so a lower-case keyword is
    // classified as Action.
    if (body == "BEACONREPLY")
        return TMessageKind::BeaconReply;
    if (body == "BEACONREQUEST")
        return TMessageKind::BeaconRequest;
    if (body.startsWith("GOLISTEN"))
        return TMessageKind::GoListen;
    if (body.startsWith("GOPARTIALDEAF"))
        return TMessageKind::GoPartialDeaf;
    return TMessageKind::Action;
}

TRunKind RunKind(const TStationMessage& msg) {
    switch (Classify(msg.Body())) {
    case TMessageKind::BeaconReply:
        return TRunKind::SetsAFlag;
    case TMessageKind::BeaconRequest:
        return TRunKind::NeverWaits;
    case TMessageKind::GoListen:
    case TMessageKind::GoPartialDeaf:
        return TRunKind::MayWait;
    case TMessageKind::Action:
        break;
    }
    const QByteArray& action = msg.Action();
    if (action == "ESCAPEFLAGSET")
        return TRunKind::SetsAFlag;
    static const QByteArrayList neverWaits = {"LINK",           "DATETIMEREQUEST", "DBFLAGSTATUS",
                                              "DBFLAGREQUEST",  "DBFLAGCLEAR",     "THREADTYPESET",
                                              "THREADTYPECOUNT"};
    return neverWaits.contains(action) ? TRunKind::NeverWaits : TRunKind::MayWait;
}

namespace {
const QByteArrayList& catalogue() {
    // This order fixes the counted indexes; an entry added here shifts GOLISTEN, GOPARTIALDEAF,
    // BEACONREQUEST and OTHER.
    static const QByteArrayList actions = {
        "LOGOFFALL",        "COMLINK",         "LINK",          "DATETIMEREQUEST",
        "DBFLAGREQUEST",    "DBFLAGCLEAR",     "DBFLAGSTATUS",  "DEVICETRANSACTION",
        "THREADTYPESET",    "THREADTYPECOUNT", "ESCAPEFLAGSET", "INNERRANGEWRITE",
        "GENERICFILEWRITE", "NEXTSERIALNUM"};
    return actions;
}
} // namespace

bool IsCatalogueAction(const QByteArray& action) {
    return catalogue().contains(action);
}

const QByteArrayList& CountedRequestNames() {
    // The 14 catalogue actions are followed by four more names, so GOLISTEN is 14, GOPARTIALDEAF
    // 15, BEACONREQUEST 16 and OTHER 17.
    static const QByteArrayList names =
        catalogue() + QByteArrayList{"GOLISTEN", "GOPARTIALDEAF", "BEACONREQUEST", "OTHER"};
    return names;
}

int CountedRequest(TMessageKind kind, const QByteArray& action) {
    // The offsets must follow the order of CountedRequestNames. For example, "LINK" gives 2 and an
    // unknown "FOO" gives keywords + 3, that is 17.
    const int keywords = int(catalogue().size());
    switch (kind) {
    case TMessageKind::BeaconReply:
        return -1;
    case TMessageKind::GoListen:
        return keywords;
    case TMessageKind::GoPartialDeaf:
        return keywords + 1;
    case TMessageKind::BeaconRequest:
        return keywords + 2;
    case TMessageKind::Action:
        break;
    }
    const int i = int(catalogue().indexOf(action));
    return i >= 0 ? i : keywords + 3;
}

QByteArray SaidStationID(const TStationMessage& msg) {
    const QByteArray id = msg.Field("strStationID");
    // Longer IDs are refused, then any byte outside 0x21 to 0x7E. So "t1" gives "T1", while "T 1"
    // gives an empty result.
    if (id.size() > kStationIDMaxLength)
        return {};
    for (const char c : id)
        if (c <= ' ' || c > '~')
            return {};
    return AsciiUpper(id);
}

bool IsCompleteMessage(const TStationMessage& msg) {
    // A bare keyword always counts as complete; an action counts only when it is in the catalogue.
    return Classify(msg.Body()) != TMessageKind::Action || IsCatalogueAction(msg.Action());
}

TReply::TReply(const QByteArray& action) {
    m_lines.append("strAction=" + action);
}

TReply& TReply::Add(const QByteArray& name, const QByteArray& value) {
    m_lines.append(name + '=' + value);
    return *this;
}

TReply& TReply::AddLine(const QByteArray& line) {
    m_lines.append(line);
    return *this;
}

QByteArray TReply::Frame() const {
    // STX and ETX take two bytes and each line adds two for CR LF. The exact size is reserved, so
    // the buffer is not regrown.
    qsizetype size = 2;
    for (const QByteArray& l : m_lines)
        size += l.size() + 2;
    QByteArray out;
    out.reserve(size);
    out.append(STX);
    for (const QByteArray& l : m_lines)
        out.append(l).append(CRLF);
    out.append(ETX);
    return out;
}

QByteArray FrameBare(const QByteArray& keyword) {
    return STX + keyword + ETX;
}

QByteArray Greeting(const QByteArray& computerName) {
    return "CHN=" + computerName;
}

void TBlockAssembler::GiveUp(TGiveUp why) {
    // The pending bytes are dropped and discarding is set, so the rest of that frame is skipped
    // until an ETX or a new STX. The reason is kept for TakeGiveUp.
    m_pending.clear();
    m_discarding = true;
    m_givenUp = why;
}

void TBlockAssembler::Begin(const QByteArray& block, QByteArrayView data, int64_t nowMs,
                            QByteArrayList& out) {
    const qsizetype stx = data.indexOf(STX);
    // A block with no STX, or with an ETX after its STX, is passed on whole; ExtractBody cuts the
    // frame out later.
    if (stx < 0 || data.indexOf(ETX, stx + 1) >= 0) {
        // The usual case, a whole request in one block, shares the block's bytes.
        out.append(data.size() == block.size() ? block : data.toByteArray());
        return;
    }
    // Only bytes from the STX on count toward the limit; any before it are dropped.
    if (data.size() - stx > kMaxPending) {
        GiveUp(TGiveUp::Size);
        return;
    }
    m_pending = data.sliced(stx).toByteArray();
    // The frame's start time is stamped for the age limit.
    m_pendingSinceMs = nowMs;
}

QByteArrayList TBlockAssembler::Feed(const QByteArray& block, int64_t nowMs) {
    QByteArrayList out;
    // Age is checked only when the next block arrives. For example, a frame pending since 1000 is
    // given up on by a block at 6001, because 5001 > 5000.
    if (!m_pending.isEmpty() && nowMs - m_pendingSinceMs > kPendingMs)
        GiveUp(TGiveUp::Age);
    // A station answers a beacon unframed, also after it sent a frame that never ended.
    if ((m_discarding || !m_pending.isEmpty()) && block == "BEACONREPLY") {
        out.append(block);
        return out;
    }
    QByteArrayView data(block);
    const qsizetype etx = data.indexOf(ETX);
    // The last STX before the first ETX: where a frame starts again.
    const qsizetype restart = (etx < 0 ? data : data.first(etx)).lastIndexOf(STX);
    if (m_discarding) {
        if (restart < 0) {
            // Up to its ETX the frame is discarded, and after it the rest of the block is
            // ignored, as after a frame that was not given up on.
            m_discarding = etx < 0;
            return out;
        }
        // A new STX ends discarding, and the frame starts from it.
        data = data.sliced(restart);
        m_discarding = false;
    } else if (!m_pending.isEmpty()) {
        if (restart >= 0) {
            // A new STX abandons the partial frame that was pending.
            m_pending.clear();
            data = data.sliced(restart);
        } else {
            // The limit counts the bytes up to and including the ETX, or the whole block when
            // there is none.
            const qsizetype taken = etx >= 0 ? etx + 1 : data.size();
            if (m_pending.size() + taken > kMaxPending) {
                GiveUp(TGiveUp::Size);
                m_discarding = etx < 0;
                return out;
            }
            m_pending.append(data.constData(), data.size());
            if (etx >= 0) {
                // The finished message holds every pending byte; ExtractBody later keeps only its
                // body.
                out.append(m_pending);
                m_pending.clear();
            }
            return out;
        }
    }
    // Reached with no frame pending, or after a restart: the data is taken as a fresh start.
    Begin(block, data, nowMs, out);
    return out;
}

} // namespace StationProtocol
