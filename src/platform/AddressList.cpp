/*
 * Parses address lists and single addresses into a 16-byte IPv6 form, with IPv4 mapped to
 * ::ffff:a.b.c.d, and tests peers against the stored prefixes. Parse and ParseAddress share
 * addressBytes. Contains converts each peer through peerBytes into the same form, so IPv4 nets and
 * peers compare on mapped bytes. ParseAddressAndPort splits off a port, and SocketPeerAddress
 * reads a connected socket's peer.
 */
#include "AddressList.h"

#include <arpa/inet.h>
#include <cstring>
#include <optional>
#include <sys/socket.h>

namespace {

using TBytes = std::array<uint8_t, 16>;

// inet_pton, which refuses what inet_aton takes: "127.0.0.010" (octal), "127.1", "0x7f.0.0.1".
std::optional<TBytes> addressBytes(const QString& text, bool* wasIPv4) {
    const QByteArray latin = text.toLatin1();
    // Text holding a character outside Latin-1 does not survive the round trip and is refused, so
    // no lossy conversion reaches inet_pton.
    if (latin.isEmpty() || QString::fromLatin1(latin) != text)
        return std::nullopt;
    TBytes bytes{};
    in_addr v4{};
    if (::inet_pton(AF_INET, latin.constData(), &v4) == 1) {
        // Ten zero bytes followed by 0xFF 0xFF give the IPv4-mapped prefix. inet_pton has already
        // put the four IPv4 bytes in network order.
        bytes[10] = 0xFF;
        bytes[11] = 0xFF;
        std::memcpy(bytes.data() + 12, &v4, 4);
        *wasIPv4 = true;
        return bytes;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, latin.constData(), &v6) == 1) {
        std::memcpy(bytes.data(), &v6, 16);
        *wasIPv4 = false;
        return bytes;
    }
    return std::nullopt;
}

// Decimal digits only, no sign, no leading zero (which could be taken for octal elsewhere).
std::optional<int> prefixLength(const QString& text, int most) {
    // The three-character limit and the leading-zero rule admit "0" but refuse "08" and "0128".
    // most is 32 or 128 depending on the address family.
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text[0] == u'0'))
        return std::nullopt;
    int n = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    if (n > most)
        return std::nullopt;
    return n;
}

TBytes peerBytes(const QHostAddress& peer) {
    TBytes bytes{};
    if (peer.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = peer.toIPv4Address();
        bytes[10] = 0xFF;
        bytes[11] = 0xFF;
        bytes[12] = uint8_t(v4 >> 24);
        bytes[13] = uint8_t(v4 >> 16);
        bytes[14] = uint8_t(v4 >> 8);
        bytes[15] = uint8_t(v4);
        return bytes;
    }
    const Q_IPV6ADDR v6 = peer.toIPv6Address();
    std::memcpy(bytes.data(), &v6, 16);
    return bytes;
}

} // namespace

TAddressList TAddressList::Parse(const QString& text, QStringList* badEntries) {
    TAddressList list;
    for (const QString& raw : text.split(u',')) {
        const QString entry = raw.trimmed();
        const qsizetype slash = entry.indexOf(u'/');
        bool wasIPv4 = false;
        const std::optional<TBytes> bytes =
            addressBytes(slash < 0 ? entry : entry.left(slash), &wasIPv4);
        std::optional<int> prefix;
        if (bytes)
            prefix = slash < 0 ? std::optional<int>(wasIPv4 ? 32 : 128)
                               : prefixLength(entry.mid(slash + 1), wasIPv4 ? 32 : 128);
        if (!bytes || !prefix) {
            if (badEntries)
                badEntries->append(entry);
            continue;
        }
        list.m_nets.push_back(TNet{*bytes, wasIPv4 ? 96 + *prefix : *prefix});
    }
    return list;
}

bool TAddressList::Contains(const QHostAddress& peer) const {
    if (peer.isNull())
        return false;
    const TBytes p = peerBytes(peer);
    for (const TNet& net : m_nets) {
        int bits = net.prefix;
        int i = 0;
        // Whole bytes are compared first: /104 compares 13 bytes and leaves bits 0, while /20
        // compares two bytes and leaves bits 4. A mismatch breaks out with bits still 8 or more,
        // which skips this net.
        for (; bits >= 8; bits -= 8, ++i)
            if (p[i] != net.bytes[i])
                break;
        if (bits >= 8)
            continue;
        // When bits is 0, every prefix byte has matched, and a prefix of 0 matches any peer.
        // Otherwise the mask keeps the top bits of the next byte, for example 0xF0 for 4.
        if (bits == 0 || ((p[i] ^ net.bytes[i]) & uint8_t(0xFF << (8 - bits))) == 0)
            return true;
    }
    return false;
}

QHostAddress ParseAddress(const QString& text) {
    bool wasIPv4 = false;
    const std::optional<TBytes> bytes = addressBytes(text.trimmed(), &wasIPv4);
    if (!bytes)
        return {};
    if (wasIPv4)
        return QHostAddress(quint32(bytes->at(12)) << 24 | quint32(bytes->at(13)) << 16 |
                            quint32(bytes->at(14)) << 8 | quint32(bytes->at(15)));
    return QHostAddress(bytes->data());
}

bool ParseAddressAndPort(const QString& text, QHostAddress* address, quint16* port) {
    const QString t = text.trimmed();
    // The last colon splits off the port, so in "[::1]:80" the host is "[::1]". A leading colon,
    // or no colon at all, fails.
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = t.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return false; // an IPv6 address takes brackets, or its last group would be the port
    const QString digits = t.mid(colon + 1);
    // Allows at most five digits and no leading zero. The 1..65535 range is checked after the
    // address has been read.
    if (digits.isEmpty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == u'0'))
        return false;
    int n = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c.unicode() - u'0');
    }
    const QHostAddress a = ParseAddress(host);
    if (a.isNull() || n < 1 || n > 65535)
        return false;
    *address = a;
    *port = quint16(n);
    return true;
}

QHostAddress SocketPeerAddress(qintptr fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    QHostAddress address(reinterpret_cast<const sockaddr*>(&peer));
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    // An IPv4 peer on a dual-stack socket arrives as ::ffff:a.b.c.d and is returned as plain IPv4.
    return mapped ? QHostAddress(v4) : address;
}
