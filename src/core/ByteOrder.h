#pragma once
// Explicit little- and big-endian loads and stores of file bytes (byte by byte or memcpy, never a
// cast of file bytes), and the byte-order codes of the program: 1 little-endian, 2 big-endian.
// The data files are little-endian; the scanner's files may be either.

#include <QByteArray>
#include <QtEndian>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace byteorder {

constexpr int littleEndian = 1;
constexpr int bigEndian = 2;

// The code of the machine this program runs on.
constexpr int nativeCode() {
    return std::endian::native == std::endian::little ? littleEndian : bigEndian;
}

inline uint16_t swap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

inline uint8_t byteAt(const char* p, std::size_t i) {
    return static_cast<uint8_t>(p[i]);
}

inline uint16_t load16(const char* p, bool big) {
    const uint16_t b0 = byteAt(p, 0), b1 = byteAt(p, 1);
    return big ? static_cast<uint16_t>((b0 << 8) | b1) : static_cast<uint16_t>(b0 | (b1 << 8));
}

inline uint32_t load32(const char* p, bool big) {
    const uint32_t b0 = byteAt(p, 0), b1 = byteAt(p, 1), b2 = byteAt(p, 2), b3 = byteAt(p, 3);
    return big ? (b0 << 24) | (b1 << 16) | (b2 << 8) | b3 : b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

inline uint64_t load64(const char* p, bool big) {
    const uint64_t first = load32(p, big), second = load32(p + 4, big);
    return big ? (first << 32) | second : first | (second << 32);
}

// Copies count 16-bit samples from file bytes into native samples; swapped when swap is set.
inline void copySamples16(uint16_t* destination, const char* source, std::size_t count, bool swap) {
    std::memcpy(destination, source, count * sizeof(uint16_t));
    if (swap)
        for (std::size_t i = 0; i < count; i++)
            destination[i] = swap16(destination[i]);
}

} // namespace byteorder

// Little-endian values of the data files.
inline void appendInt16(QByteArray& bytes, int value) {
    char raw[2];
    qToLittleEndian<qint16>(static_cast<qint16>(value), raw);
    bytes.append(raw, 2);
}

inline void appendInt32(QByteArray& bytes, int value) {
    char raw[4];
    qToLittleEndian<qint32>(value, raw);
    bytes.append(raw, 4);
}

inline void appendFloat32(QByteArray& bytes, float value) {
    char raw[4];
    qToLittleEndian<float>(value, raw);
    bytes.append(raw, 4);
}

inline qint16 loadInt16(const char* raw) {
    return qFromLittleEndian<qint16>(raw);
}

inline quint16 loadUint16(const char* raw) {
    return qFromLittleEndian<quint16>(raw);
}

inline qint32 loadInt32(const char* raw) {
    return qFromLittleEndian<qint32>(raw);
}

inline quint32 loadUint32(const char* raw) {
    return qFromLittleEndian<quint32>(raw);
}

inline float loadFloat32(const char* raw) {
    return qFromLittleEndian<float>(raw);
}

// Converts count 16-bit samples between the host order and little-endian bytes.
inline void samplesToLittleEndian(const uint16_t* samples, qint64 count, char* bytes) {
    qToLittleEndian<quint16>(samples, count, bytes);
}

inline void samplesFromLittleEndian(const char* bytes, qint64 count, uint16_t* samples) {
    qFromLittleEndian<quint16>(bytes, count, samples);
}
