// Card read and write of TACR_PROX on the lock system's card layout.
#include "Errors.h"
#include "unitAcr120Sim.h"
#include "unitRFID.h"

using namespace MifareGeometry;

namespace {
// Marker byte for the header blocks of layout 1 when bEnhancedRFID is set. Write puts it at offset
// 11 of the second header block for every key, and also at offsets 11 and 15 of the first block
// and offset 15 of the second for non-interrogation keys.
constexpr uint8_t HEADER_MARK = 0xC1;

// Only Mifare 1K, 4K and Mini cards use the sector layout. Track 2, elevator data and the header
// sector are read or written for these cards alone.
bool isClassicLayoutCard(int cardType) {
    return cardType == Acr120::TAG_MIFARE_1K || cardType == Acr120::TAG_MIFARE_4K ||
           cardType == Acr120::TAG_MIFARE_MINI;
}

// Two uppercase hex digits per byte; e.g. bytes 0x0A 0xFF give "0AFF".
QByteArray hexOf(const uint8_t* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n).toHex().toUpper();
}

// Hex text to bytes, pair by pair up to the first pair that is not two hex digits; a lone last
// digit is dropped. Station texts are taken as they come, the layout decides what is used.
QByteArray bytesOfHex(const QByteArray& hex) {
    QByteArray out;
    // Steps two characters at a time; e.g. "1A2G3" yields the single byte 0x1A, because the pair
    // "2G" ends the scan.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        if (!std::isxdigit(uint8_t(hex[i])) || !std::isxdigit(uint8_t(hex[i + 1])))
            break;
        out += QByteArray::fromHex(hex.mid(i, 2));
    }
    return out;
}

// A text read as a hexadecimal number (its leading hex digits), low byte.
uint8_t byteOfHexNumber(const QByteArray& hex) {
    unsigned value = 0;
    for (const char c : hex) {
        const int d = QByteArray("0123456789ABCDEF").indexOf(char(std::toupper(uint8_t(c))));
        if (d < 0)
            break;
        // Masking at every step keeps only the last two digits read, so "1A3" gives 0xA3.
        // Lowercase digits count as well, and a text that starts with a non-hex character gives 0.
        value = (value << 4 | unsigned(d)) & 0xFF;
    }
    return uint8_t(value);
}

// Sixteen bytes from offset from, zero-filled past the end of bytes, so short or empty inputs
// write zero-filled blocks.
TAcr120Block blockOf(const QByteArray& bytes, qsizetype from) {
    TAcr120Block b{};
    for (int i = 0; i < 16 && from + i < bytes.size(); ++i)
        b[size_t(i)] = uint8_t(bytes[from + i]);
    return b;
}

// Tests the unscrambled key data for the two-byte mark that Read and Write treat as an
// interrogation key; data shorter than two bytes never matches.
bool isInterrogation(const QByteArray& plain) {
    return plain.size() >= 2 && uint8_t(plain[0]) == 0xF7 && uint8_t(plain[1]) == 0x48;
}
} // namespace

// ---- Read ----

bool TACR_PROX::Read(int cardType, int mode, int& fKind, QByteArray& elevator, QByteArray& track2,
                     QByteArray& variableInfo, QByteArray& fText, QByteArray& eText,
                     QByteArray& keyDataHex, bool raise) {
    // Every output is cleared first, so an early return leaves them empty, except keyDataHex once
    // the key data has been read.
    fKind = 0;
    elevator.clear();
    track2.clear();
    variableInfo.clear();
    fText.clear();
    eText.clear();
    keyDataHex.clear();
    // A negative result left by an earlier call stops the read at once, with no new error text.
    if (m_lastResult < 0)
        return false;
    const QString heading = QStringLiteral("Error Reading Key");
    const TContactlessSettings& s = m_settings;
    int endAddress = m_dataStartAddress;
    uint8_t kind = 0;
    // A card already found blank has no key data; -1 is recorded and reported under the read
    // heading.
    if (m_blank) {
        m_lastResult = -1;
        return fail(heading, raise);
    }

    // Key data.
    QByteArray key;
    TAcr120Block b{};
    // Ultralight key data is pages 4 to 7 (four bytes each) plus the first byte of page 8, 17
    // bytes in all. With no end pointer, endAddress stays at the data start, so no records or
    // audit ring follow the key data.
    if (cardType == Acr120::TAG_ULTRALIGHT) {
        for (int page = 4; page <= 8; ++page) {
            if (!readBlock(page, b))
                return fail(heading, raise);
            key += QByteArray(reinterpret_cast<const char*>(b.data()), page < 8 ? 4 : 1);
        }
    } else {
        // Other cards hold bytes 0-15 in the key block. The next block holds byte 16 at offset 0,
        // the big-endian end address at offsets 4-5 (PointerOffset added) and the record kind at
        // offset 6; e.g. 0x01 0x18 with offset 0 gives 280.
        if (!readBlock(m_keyBlock, b))
            return fail(heading, raise);
        key = QByteArray(reinterpret_cast<const char*>(b.data()), 16);
        if (!readBlock(m_keyBlock + 1, b))
            return fail(heading, raise);
        key += char(b[0]);
        endAddress = (int(b[4]) << 8 | b[5]) + s.PointerOffset;
        kind = b[6];
    }
    keyDataHex = key.toHex().toUpper();
    const bool interrogation = isInterrogation(RFIDUnscramble(key, s.keys));
    const bool classic = isClassicLayoutCard(cardType);

    if (!interrogation) {
        if (s.bRFID_Track2 && classic) {
            QByteArray raw;
            // The track 2 sector opens with the transport key, the same key Write uses for it.
            if (!loginKey(s.Track2Sector, TransportKey()))
                return fail(heading, raise);
            for (int i = 0; i < 3; ++i) {
                if (!readBlock(m_track2Block + i, b))
                    return fail(heading, raise);
                raw += QByteArray(reinterpret_cast<const char*>(b.data()), 16);
            }
            // Format 2 keeps the raw text up to the first zero byte. Other formats start with a
            // length byte, capped at 47 so the text stays inside the 48 bytes read; e.g. length
            // 0x10 takes bytes 1 to 16.
            if (s.intRFIDTrack2_Format == 2) {
                const qsizetype zero = raw.indexOf('\0');
                track2 = (zero < 0 ? raw : raw.left(zero)).toHex().toUpper();
            } else {
                track2 = raw.mid(1, std::min<int>(uint8_t(raw[0]), 47)).toHex().toUpper();
            }
        }
        if (s.bUseSector3 && classic) {
            QByteArray raw;
            if (!loginKey(s.ThirdSector, m_workingKey))
                return fail(heading, raise);
            for (int i = 0; i < 3; ++i) {
                if (!readBlock(m_thirdBlock + i, b))
                    return fail(heading, raise);
                raw += QByteArray(reinterpret_cast<const char*>(b.data()), 16);
            }
            // 84 hex digits keep the first 42 of the 48 bytes read.
            elevator = raw.toHex().toUpper().left(84);
        }
        // Records are six bytes each, so fewer than six bytes between the data start and the end
        // address means there are none.
        if (endAddress - m_dataStartAddress >= 6) {
            QByteArray bytes;
            int address = m_dataStartAddress;
            int sector = -1;
            // Trailer blocks hold no data but still advance the address by 16. Addresses therefore
            // count every block of the card, the same count Write uses when it computes the end
            // pointer.
            for (int block = m_dataStartBlock; block <= m_lastDataBlock && address < endAddress;
                 ++block) {
                if (IsTrailer(block)) {
                    address += 16;
                    continue;
                }
                // Logs in with the working key once each time the walk enters a new sector.
                if (SectorOfBlock(block) != sector) {
                    sector = SectorOfBlock(block);
                    if (!loginKey(sector, m_workingKey))
                        return fail(heading, raise);
                }
                if (!readBlock(block, b))
                    return fail(heading, raise);
                // Only bytes below the end address are kept, so the last block gives only its used
                // part.
                for (int i = 0; i < 16; ++i, ++address)
                    if (address < endAddress)
                        bytes += char(b[size_t(i)]);
            }
            if (bytes.size() >= 6) {
                // The kind byte comes first as two hex digits, then '^' and 12 hex digits per
                // record, skipping all-zero records; e.g. kind 3 and one record 01..06 give
                // "03^010203040506".
                variableInfo = QByteArray::number(kind, 16).rightJustified(2, '0').toUpper();
                for (qsizetype at = 0; at + 6 <= bytes.size(); at += 6) {
                    const QByteArray rec = bytes.mid(at, 6);
                    if (rec.count('\0') != 6)
                        variableInfo += '^' + rec.toHex().toUpper();
                }
            }
        }
    }

    const bool auditCard =
        s.AuditSupport && cardType != Acr120::TAG_ULTRALIGHT && cardType != Acr120::TAG_MIFARE_MINI;
    // An interrogation key is answered with its interrogation areas (fKind 2) whatever the mode.
    // An ordinary key gets the audit trail (fKind 1) only in mode 1.
    if (interrogation && auditCard) {
        fKind = 2;
        return readInterrogation(mode, eText, fText, raise);
    }
    if (!interrogation && mode == 1 && auditCard) {
        fKind = 1;
        if (!readAudit(endAddress, fText))
            return fail(heading, raise);
    }
    return true;
}

bool TACR_PROX::readInterrogation(int mode, QByteArray& eText, QByteArray& fText, bool raise) {
    const TContactlessSettings& s = m_settings;
    const int headerBlock = FirstBlock(s.HeaderSector);
    TAcr120Block b{};
    // The first header block holds eight big-endian 16-bit values; v[0] is the lock number and
    // v[1] to v[6] are the byte counts of the areas read below.
    if (!loginKey(s.HeaderSector, headerKey()) || !readBlock(headerBlock, b))
        return fail(QStringLiteral("Error Reading Interrogation Key"), raise);
    std::array<int, 8> v{};
    for (int i = 0; i < 8; ++i)
        v[size_t(i)] = int(b[size_t(2 * i)]) << 8 | b[size_t(2 * i + 1)];
    const int lockNumber = v[0];
    // A zero lock number returns success with both texts empty.
    if (lockNumber == 0)
        return true;
    // The lock number as four hex digits, '/', then N for mode 0 and R for any other mode; e.g.
    // lock 0x12 in mode 1 gives "0012/R".
    eText = QByteArray::number(lockNumber, 16).rightJustified(4, '0').toUpper() + '/' +
            (mode == 0 ? 'N' : 'R');
    struct TAreaRead {
        int area, firstBlock, count;
    };
    const int ds = m_dataStartBlock;
    // Area 1 follows the first header block and area 8 starts two blocks after it. Areas 2 to 5
    // start 0, 10, 14 and 18 blocks past the data start. Area 5 is read only in mode 1.
    const std::array<TAreaRead, 6> areas{{{1, headerBlock + 1, v[1]},
                                          {2, ds, v[2]},
                                          {3, ds + 10, v[3]},
                                          {4, ds + 14, v[5]},
                                          {5, ds + 18, mode == 1 ? v[6] : 0},
                                          {8, headerBlock + 2, v[4]}}};
    for (const TAreaRead& a : areas)
        if (a.count > 0 && !readArea(a.area, a.firstBlock, a.count, fText))
            return fail(QStringLiteral("Error Reading Interrogation Area"), raise);
    // v[6] is added in decimal even in mode 0, where area 5 was skipped.
    if (v[6] > 0)
        eText += QByteArray::number(v[6]);
    return true;
}

bool TACR_PROX::readArea(int area, int firstBlock, int count, QByteArray& fText) {
    int taken = 0;
    int sector = -1;
    TAcr120Block b{};
    // The walk skips trailers without counting them and stops at the last data block, even if
    // fewer than count bytes were taken.
    for (int block = firstBlock; taken < count && block <= m_lastDataBlock; ++block) {
        if (IsTrailer(block))
            continue;
        if (SectorOfBlock(block) != sector) {
            sector = SectorOfBlock(block);
            // Sector 1 opens with the site default key, which is the key Write puts there; every
            // other sector opens with the working key.
            if (!loginKey(sector, sector == 1 ? m_siteDefaultKey : m_workingKey))
                return false;
        }
        if (!readBlock(block, b))
            return false;
        const int n = std::min(16, count - taken);
        // Each chunk is the area as two decimal digits, the offset in hex (4 digits), the length
        // in hex (2 digits), the data in hex and "^^". E.g. 20 bytes of area 2 give "02000010"+32
        // digits+"^^" then "02001004"+8 digits+"^^".
        fText += QByteArray::number(area).rightJustified(2, '0') +
                 QByteArray::number(taken, 16).rightJustified(4, '0').toUpper() +
                 QByteArray::number(n, 16).rightJustified(2, '0').toUpper() + hexOf(b.data(), n) +
                 "^^";
        taken += n;
    }
    return true;
}

bool TACR_PROX::readAudit(int endAddress, QByteArray& fText) {
    const TContactlessSettings& s = m_settings;
    // Audit records are 8 bytes, two per block, and numbered by card address / 8 (block*2 or
    // block*2+1). Records below ringStart hold key data or variable records.
    const int ringStart = std::max(endAddress, m_dataStartAddress) / 8;
    const int headerBlock = FirstBlock(s.HeaderSector);
    if (!loginKey(s.HeaderSector, headerKey()))
        return false;
    int next = 0, count = 0;
    TAcr120Block b{};
    // Either of the first two header blocks may hold the ring state: next record (little-endian,
    // bytes 0-1) and count (bytes 2-3), with byte 15 equal to 255 minus the XOR of bytes 0-14. The
    // first valid block wins.
    for (int i = 0; i < 2 && count == 0; ++i) {
        if (!readBlock(headerBlock + i, b))
            return false;
        uint8_t x = 0;
        for (int k = 0; k < 15; ++k)
            x ^= b[size_t(k)];
        const int n = b[0] | int(b[1]) << 8;
        const int c = b[2] | int(b[3]) << 8;
        if (b[15] == uint8_t(255 - x) && c > 0 && n > 31)
            next = n, count = c;
    }
    // No valid ring state, or a zero count, gives success with no text.
    if (count == 0)
        return true;

    // The newest record is the one before next; e.g. next 40 gives record 39 in block 19. When
    // that block is a trailer, the walk moves to record 37, the second half of block 18.
    int record = next - 1;
    int block = record / 2;
    if (IsTrailer(block))
        --block, record -= 2;
    int taken = 0;
    int sector = -1;
    // One pass over the ring at most, whatever the header claims.
    for (int pass = 0; pass <= m_lastDataBlock + 1 && taken < count; ++pass) {
        // Waits 20 ms before each block read after the first.
        if (pass > 0)
            Pause(20);
        if (block < 0 || block > m_lastDataBlock)
            break;
        if (SectorOfBlock(block) != sector) {
            sector = SectorOfBlock(block);
            if (!loginKey(sector, m_workingKey))
                return false;
        }
        if (!readBlock(block, b))
            return false;
        // The second half of a block (bytes 8-15) is newer, so it is taken before the first half;
        // records come out newest first.
        if (record == block * 2 + 1 && record >= ringStart) {
            fText += hexOf(b.data() + 8, 8);
            --record;
            if (++taken >= count)
                break;
        }
        if (record == block * 2 && record >= ringStart) {
            fText += hexOf(b.data(), 8);
            --record;
            if (++taken >= count)
                break;
        }
        --block;
        if (block >= 0 && IsTrailer(block))
            --block, record -= 2;
        // Going below ringStart wraps to the second half of the last data block, so the ring runs
        // from ringStart to the end of the card.
        if (record < ringStart) {
            block = m_lastDataBlock;
            record = block * 2 + 1;
        }
    }
    return true;
}

// ---- Write ----

int TACR_PROX::Write(int cardType, const QByteArray& keyData, bool buzzer, bool raise,
                     const QByteArray& elevatorHex, const QByteArray& track2Hex,
                     const QByteArray& variableInfo) {
    // Result codes: 0 for success, 19 for a parameter error, 21 for other failures. A negative
    // result left by an earlier call returns 21 at once.
    if (m_lastResult < 0)
        return 21;
    const TContactlessSettings& s = m_settings;
    const bool classic = isClassicLayoutCard(cardType);
    // If re-keying is needed, these card types abandon the write.
    const bool nonRekeyable = cardType == 246 || cardType == 252 || cardType == 253;

    bool interrogation = false;
    bool abandoned = false; // a card type that cannot be re-keyed: 21 without an error text
    // The steps run inside a lambda, so every failure returns to one place. That place turns
    // m_lastResult into a code, restores the login sector and sounds the buzzer.
    auto body = [&]() -> bool {
        // Key data is 16 bytes for the key block plus one byte for the block after it.
        if (keyData.size() != 17) {
            m_lastResult = -2;
            m_errorText += QStringLiteral("Invalid Key Data");
            return false;
        }
        const QByteArray plain = RFIDUnscramble(keyData, s.keys);
        interrogation = isInterrogation(plain);
        // A second-class key puts only byte 16 into the second block, with no card size, mark or
        // record pointer.
        const bool secondClass = !interrogation && (uint8_t(plain[14]) & 0x0F) == 0 &&
                                 uint8_t(plain[15]) == 0 && uint8_t(plain[0]) < 0xF0 &&
                                 (uint8_t(plain[0]) & 0x07) != 6;

        // The record count is the one thing checked before anything is written.
        const QList<QByteArray> items =
            variableInfo.isEmpty() ? QList<QByteArray>{} : variableInfo.split('^');
        // items[0] is the record kind and each later item is one record, yet the capacity check
        // counts the kind item too. Nothing has been written yet when this check fails.
        if (items.size() > m_recordCapacity) {
            m_lastResult = Acr120::ERR_INCORRECT_PARAM;
            return false;
        }
        QByteArray records;
        // Each record item is turned into bytes; an item longer than 12 hex digits adds more than
        // six bytes.
        for (qsizetype i = 1; i < items.size(); ++i)
            records += bytesOfHex(items[i]);
        // A track 2 text of IGNORE leaves track 2 on the card as it is.
        const bool writeTrack2 = s.bRFID_Track2 && classic && track2Hex != "IGNORE";

        // Re-keying.
        if (cardType != Acr120::TAG_ULTRALIGHT &&
            (m_blank || s.bAdvancedKeyVerification || m_currentKeyKind != m_targetKeyKind)) {
            if (nonRekeyable) {
                abandoned = true;
                return false;
            }
            QList<int> sectors{s.KeySector, s.HeaderSector};
            if (s.bUseSector3)
                sectors << s.ThirdSector;
            for (int sec = s.DataStartSector; sec <= m_lastSector; ++sec)
                sectors << sec;
            for (const int sec : sectors) {
                // A blank card opens each sector with the key of the last login; otherwise Login
                // runs with each sector as the login sector.
                if (m_blank) {
                    if (!loginKey(sec, currentKey()))
                        return false;
                } else {
                    m_loginSector = sec;
                    if (!Login())
                        return false;
                }
                // Only when the key kind in use differs from the target is the trailer rewritten:
                // the site default key for sector 1, the working key elsewhere.
                if (m_currentKeyKind != m_targetKeyKind &&
                    !rekeyTrailer(sec, sec == 1 ? m_siteDefaultKey : m_workingKey))
                    return false;
            }
            m_loginSector = s.KeySector;
            if (!loginKey(s.KeySector, m_workingKey))
                return false;
        }

        // Sector 15 of a 1K card may carry the maintenance key.
        if (cardType == Acr120::TAG_MIFARE_1K) {
            // If the maintenance key opens sector 15, that sector is re-keyed to the working key.
            // Otherwise the failed login's result is cleared and the card reselected, so later
            // logins can still succeed.
            if (loginKey(15, m_maintenanceKey)) {
                if (!rekeyTrailer(15, m_workingKey))
                    return false;
            } else {
                m_lastResult = 0;
                if (!reselect())
                    return false;
            }
            if (!loginKey(s.KeySector, m_workingKey))
                return false;
        }

        // This check runs after re-keying and before any key data is written; it fails with code
        // 19.
        if (interrogation && (cardType == Acr120::TAG_ULTRALIGHT ||
                              cardType == Acr120::TAG_MIFARE_MINI || !s.AuditSupport)) {
            m_lastResult = Acr120::ERR_INCORRECT_PARAM;
            return false;
        }

        // Key data. L counts for both key classes; only the first class stores the pointer.
        const bool withRecords = !interrogation && items.size() > 1;
        // L is the record bytes rounded up to whole 8-byte units; e.g. three records: 18+7 = 25,
        // then 25/8*8 = 24.
        const int recordBytes = withRecords ? (int(items.size() - 1) * 6 + 7) / 8 * 8 : 0; // L
        if (cardType == Acr120::TAG_ULTRALIGHT) {
            for (int page = 4; page <= 8; ++page) {
                TAcr120Block p{};
                const int from = (page - 4) * 4;
                for (int i = 0; i < (page < 8 ? 4 : 1); ++i)
                    p[size_t(i)] = uint8_t(keyData[from + i]);
                // Each Ultralight page write is preceded by a 100 ms pause.
                Pause(100);
                if (!writeBlock(page, p))
                    return false;
            }
        } else {
            Pause(100);
            if (!writeBlock(m_keyBlock, blockOf(keyData, 0)))
                return false;
            TAcr120Block second{};
            second[0] = uint8_t(keyData[16]);
            if (!secondClass) {
                // Byte 2 holds the card size (4 for 1K, 6 for 4K, 0 otherwise) and byte 3 holds
                // 'Z' for interrogation keys.
                second[2] = cardType == Acr120::TAG_MIFARE_1K   ? 4
                            : cardType == Acr120::TAG_MIFARE_4K ? 6
                                                                : 0;
                second[3] = interrogation ? 'Z' : 0;
                if (withRecords) {
                    // Adds 16 for every full 48 bytes of records, for the trailers passed, to
                    // match Read's address walk. E.g. L 24 at origin 256 gives 0+256+24 = 280,
                    // stored as 0x01 0x18.
                    int pointer = recordBytes / 48 * 16 + m_pointerOrigin + recordBytes;
                    // Past address 2048 (offset included) the pointer is computed again from 2048
                    // onward, adding 16 for every full 240 bytes beyond.
                    if (s.PointerOffset + pointer > 2048) {
                        const int d = recordBytes - (2048 - m_dataStartAddress) / 64 * 48;
                        pointer = d / 240 * 16 + d + 2048;
                    }
                    second[4] = uint8_t(pointer >> 8);
                    second[5] = uint8_t(pointer);
                    second[6] = byteOfHexNumber(items[0]);
                }
            }
            Pause(100);
            if (!writeBlock(m_keyBlock + 1, second))
                return false;
        }

        if (classic) {
            // Header sector.
            const int headerBlock = FirstBlock(s.HeaderSector);
            if (!loginKey(s.HeaderSector, headerKey()))
                return false;
            TAcr120Block h0{}, h1{};
            if (s.intRFIDLayout == 1 && s.bEnhancedRFID) {
                h1[11] = HEADER_MARK;
                if (!interrogation)
                    h0[11] = h0[15] = h1[15] = HEADER_MARK;
            }
            // Both header blocks are rewritten as zeros apart from any marks; an interrogation key
            // also clears the third header block.
            if (!writeBlock(headerBlock, h0) || !writeBlock(headerBlock + 1, h1))
                return false;
            if (interrogation && !writeBlock(headerBlock + 2, TAcr120Block{}))
                return false;

            // Variable records; the block in which they end is written zero-padded.
            if (withRecords) {
                // The records are padded with zeros, or cut, to exactly L bytes. Blocks are filled
                // 16 bytes at a time, and blockOf zero-fills past the end.
                const QByteArray bytes = records.leftJustified(recordBytes, '\0', true);
                int offset = 0;
                int sector = -1;
                for (int block = m_dataStartBlock;
                     block <= m_lastDataBlock && offset <= recordBytes; ++block) {
                    if (IsTrailer(block))
                        continue;
                    if (SectorOfBlock(block) != sector) {
                        sector = SectorOfBlock(block);
                        if (!loginKey(sector, m_workingKey))
                            return false;
                    }
                    if (!writeBlock(block, blockOf(bytes, offset)))
                        return false;
                    offset += 16;
                }
            }

            if (writeTrack2) {
                if (!loginKey(s.Track2Sector, TransportKey()))
                    return false;
                const QByteArray track2 = bytesOfHex(track2Hex);
                // Format 2 writes the bytes as they are; other formats add the length byte that
                // Read expects. Three blocks hold 48 bytes, and anything past that is not written.
                const QByteArray t =
                    s.intRFIDTrack2_Format == 2 ? track2 : char(track2.size()) + track2;
                for (int i = 0; i < 3; ++i)
                    if (!writeBlock(m_track2Block + i, blockOf(t, i * 16)))
                        return false;
            }

            if (s.bUseSector3) {
                // If the working key does not open the third sector, the card is reselected and
                // the sector is re-keyed from the transport key before the data is written.
                if (!loginKey(s.ThirdSector, m_workingKey)) {
                    m_lastResult = 0;
                    if (!reselect() || !loginKey(s.ThirdSector, TransportKey()) ||
                        !rekeyTrailer(s.ThirdSector, m_workingKey))
                        return false;
                }
                if (!loginKey(s.ThirdSector, m_workingKey))
                    return false;
                const QByteArray elevator = bytesOfHex(elevatorHex);
                for (int i = 0; i < 3; ++i)
                    if (!writeBlock(m_thirdBlock + i, blockOf(elevator, i * 16)))
                        return false;
            }
        }
        return true;
    };

    // The lambda's return value is not used; abandoned and m_lastResult decide the result.
    body();
    // The login sector returns to the key sector whichever step failed.
    m_loginSector = s.KeySector;
    if (abandoned)
        return 21;
    int result = 0;
    if (m_lastResult < 0) {
        result = m_lastResult == Acr120::ERR_INCORRECT_PARAM ? 19 : 21;
        // fail is called without raising, so the buzzer still sounds before any exception is
        // thrown below.
        fail(QStringLiteral("Error Writing Key"), false);
    }
    if (buzzer) {
        m_library->ACR120_WriteUserPort(m_handle, 0x44);
        Pause(50);
        m_library->ACR120_WriteUserPort(m_handle, 0x40);
    }
    if (result != 0 && raise)
        throw EUlmex(m_errorText);
    return result;
}
