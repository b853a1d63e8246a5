#pragma once
// Address lists of halvex.ini ("192.168.10.0/24, 10.1.2.3, 2001:db8::/32") and single addresses,
// read with the rules of inet_pton: IPv4 in four decimal parts (no octal, no short forms), IPv6
// in its text form, never a host name; an entry may end in "/" and a decimal prefix length.
// IPv4 entries and peers are held as IPv4-mapped IPv6, so "::ffff:10.0.0.1" and "10.0.0.1" are
// one entry and "::/0" admits every IPv4 peer too.

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

class TAddressList {
public:
    // Entries separated by ","; every entry that cannot be read (an empty one included) is
    // added to badEntries as it was written.
    static TAddressList Parse(const QString& text, QStringList* badEntries = nullptr);

    bool IsEmpty() const { return m_nets.empty(); }
    qsizetype Size() const { return qsizetype(m_nets.size()); }
    bool Contains(const QHostAddress& peer) const;

private:
    struct TNet {
        std::array<uint8_t, 16> bytes{};
        int prefix = 128;
    };
    std::vector<TNet> m_nets;
};

// One address with the same rules (no prefix); a null address when it cannot be read.
QHostAddress ParseAddress(const QString& text);
// "ADDRESS:PORT" with an address as above ("[ADDRESS]:PORT" for IPv6) and a decimal port
// 1..65535; false when it cannot be read.
bool ParseAddressAndPort(const QString& text, QHostAddress* address, quint16* port);
// The address at the other end of a connected socket (IPv4-mapped addresses as IPv4); a null
// address when it cannot be read.
QHostAddress SocketPeerAddress(qintptr fd);
