// The ISH line encodings and checksums: one text line <-> one raw row.
// Plain C++, no window library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ish {

// The encodings, by the type byte of the header.
enum Type : std::uint8_t { kJis8 = 8, kJis7 = 13, kNonKana = 14, kSjis = 15 };

constexpr int kMaxRow = 73;   // longest raw row (shift_jis)
constexpr int kMaxChars = 79; // longest encoded line

// Raw row length L of an encoding (0 for an unknown type byte).
int RowLength(int type);
// Characters per encoded line of an encoding.
int LineChars(int type);

// The state to start Crc16 with, carried through it for streamed data.
constexpr std::uint16_t kCrc16Init = 0xFFFF;
// CRC-16 of the rows and streams (poly 0x1021, init and final XOR 0xFFFF).
std::uint16_t Crc16(const std::uint8_t* p, std::size_t n, std::uint16_t crc = kCrc16Init);
inline std::uint16_t Crc16Final(std::uint16_t state) { return state ^ 0xFFFF; }
// The CRC register (before the final XOR) over a whole row including its
// stored CRC ends at this residue.
constexpr std::uint16_t kRowResidue = 0x1D0F;

// CRC-32 (IEEE, as zlib): Crc32(0, ...) starts; the result chains.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n);

// Decodes n characters of one line in the encoding into L = RowLength(type)
// raw bytes. False when a character is not of the encoding or the line is
// too short for it. The CRC is not checked.
bool DecodeLine(int type, const std::uint8_t* chars, std::size_t n, std::uint8_t* row);

// Whether the row's CRC is right (CRC over all L bytes gives the residue).
bool RowCrcOk(const std::uint8_t* row, int len);

// Encodes one raw row (with its CRC already in place) into a line; returns
// the number of characters. Used to build test and benchmark inputs.
int EncodeLine(int type, const std::uint8_t* row, std::uint8_t* chars);

}  // namespace ish
