#pragma once
// A private simulated reader, fixed test keys and a driver whose pauses are only recorded.

#include "unitAcr120Sim.h"
#include "unitContactless.h"
#include "unitRFID.h"

#include <QVector>
#include <gtest/gtest.h>
#include <memory>

inline TRFIDKeyMaterial TestKeys() {
    TRFIDKeyMaterial k;
    k.valid = true;
    for (int i = 0; i < 16; ++i)
        k.derivation[size_t(i)] = uint64_t(i + 1) * 0x010101010101ULL;
    k.siteDefaultKey = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    k.maintenanceKey = {0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C};
    for (int i = 0; i < 256; ++i)
        k.substitution[size_t(i)] = uint8_t(i ^ 0x5A);
    return k;
}

inline TContactlessSettings LayoutSettings(int layout, bool track2 = true, bool sector3 = true,
                                           bool enhanced = false, int track2Format = 1) {
    TContactlessSettings s;
    s.intRFIDLayout = layout;
    s.bRFID_Track2 = track2;
    s.bUseSector3 = sector3;
    s.bEnhancedRFID = enhanced;
    s.intRFIDTrack2_Format = track2Format;
    s.UseProxWriteBuzzer = true;
    ApplyRFIDLayout(s);
    s.keys = TestKeys();
    return s;
}

inline QByteArray KeyBytes(const TAcr120Key& k) {
    return QByteArray(reinterpret_cast<const char*>(k.data()), 6);
}

// 17 key data bytes (as the station sends them, scrambled) of a guest key or an interrogation key.
// A key of the second class has a low nibble 0 in byte 14 and byte 15 zero once unscrambled.
inline QByteArray TestKeyData(bool interrogation = false, bool secondClass = false) {
    QByteArray plain = QByteArray::fromHex("1102030405060708090A0B0C0D0E0F1011");
    if (interrogation)
        plain[0] = char(0xF7), plain[1] = char(0x48);
    if (secondClass)
        plain[14] = char(0x20), plain[15] = 0;
    return RFIDScramble(plain, TestKeys());
}

// The strData of a write: "3", two characters, then the 34 hex digits in reverse order.
inline QByteArray WriteData(const QByteArray& keyData) {
    QByteArray hex = keyData.toHex().toUpper();
    std::reverse(hex.begin(), hex.end());
    return "300" + hex;
}

// The simulated reader behind a switch that makes chosen selections fail as with no card there.
class TFlakyAcr120 : public IAcr120 {
public:
    explicit TFlakyAcr120(std::shared_ptr<TSimAcr120> sim) : m_sim(std::move(sim)) {}
    QVector<int> failingSelects; // 1-based numbers of the ACR120_Select calls that fail
    int selects = 0;

    int16_t ACR120_Open(uint16_t port) override { return m_sim->ACR120_Open(port); }
    int16_t ACR120_Close(int16_t h) override { return m_sim->ACR120_Close(h); }
    int16_t ACR120_Select(int16_t h, uint8_t& type, uint8_t& length,
                          TAcr120Serial& serial) override {
        if (failingSelects.contains(++selects))
            return Acr120::ERR_NO_TAG;
        return m_sim->ACR120_Select(h, type, length, serial);
    }
    int16_t ACR120_Login(int16_t h, uint8_t sector, uint8_t keyType, uint8_t stored,
                         const TAcr120Key& key) override {
        return m_sim->ACR120_Login(h, sector, keyType, stored, key);
    }
    int16_t ACR120_Read(int16_t h, uint8_t block, TAcr120Block& data) override {
        return m_sim->ACR120_Read(h, block, data);
    }
    int16_t ACR120_Write(int16_t h, uint8_t block, const TAcr120Block& data) override {
        return m_sim->ACR120_Write(h, block, data);
    }
    int16_t ACR120_WriteUserPort(int16_t h, uint8_t value) override {
        return m_sim->ACR120_WriteUserPort(h, value);
    }
    int16_t ACR120_RequestDLLVersion(uint8_t& length, std::array<char, 31>& version) override {
        return m_sim->ACR120_RequestDLLVersion(length, version);
    }
    int16_t ACR120_Status(int16_t h, std::array<uint8_t, 20>& firmware,
                          TAcr120Status& status) override {
        return m_sim->ACR120_Status(h, firmware, status);
    }

private:
    std::shared_ptr<TSimAcr120> m_sim;
};

class ContactlessFixture : public ::testing::Test {
protected:
    void Make(const TContactlessSettings& s, int readerPort = 0) {
        flaky = std::make_shared<TFlakyAcr120>(sim);
        prox = std::make_unique<TACR_PROX>(flaky, s);
        prox->SetPause([this](int ms) { pauses << ms; });
        ASSERT_TRUE(prox->Open(readerPort)) << prox->ErrorText().toStdString();
    }
    void Place(uint8_t type, const QByteArray& serial = QByteArray::fromHex("04A1B2C3")) {
        ASSERT_TRUE(sim->PlaceCard(0, TSimCard::Blank(type, serial)));
    }
    TSimCard Card() const { return *sim->Card(0); }

    // What a station's COMLINK does before its next transaction: the driver starts afresh.
    void Relink() {
        ASSERT_TRUE(ContactlessComInit(*prox, 1, error)) << error.Text().toStdString();
    }

    bool Transact(int command, const QByteArray& data = {}) {
        error.Clear();
        return ContactlessTransaction(*prox, command, data, addl, variable, track2, elevator,
                                      answer, error, escape);
    }

    std::shared_ptr<TSimAcr120> sim = std::make_shared<TSimAcr120>();
    std::shared_ptr<TFlakyAcr120> flaky;
    std::unique_ptr<TACR_PROX> prox;
    QVector<int> pauses;
    QByteArray addl, variable, track2, elevator, answer;
    THalvexError error;
    std::atomic<bool> escape{false};
};

inline QByteArray Framed(const QByteArray& text) {
    return '\x02' + text + '\x03';
}
