#pragma once
#include "components/SerialLink.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A Unitronics Vision PLC on a serial port, spoken to in the PLC's ASCII
// protocol. A command goes out as STX, the unit number in two hexadecimal
// digits, CommandLine and a two-digit additive checksum; the answer must
// start with STX1 and carry its own checksum. On top of that exchange the
// link reads and writes blocks of bits and of 16- and 32-bit integers, or
// serves them from the emulation lists while EmulFlag is set.
//
// An array operation holds the exchange lock from building its command to
// parsing the answer, so several threads may share one link. Addresses run
// from 0 to FFFF and counts from 1 to 255; a command longer than 99
// characters does not fit the PLC's line and is refused unsent.
class TVisionLink : public TSerialLink {
public:
    using TLines = std::vector<std::string>;

    TVisionLink();

    std::string GetQueryString() const;
    // Stores the line as it stands and clears Sended.
    void SetQueryString(const std::string& text);
    std::string GetSTX() const;
    void SetSTX(const std::string& text);
    std::string GetCRC() const;
    // The checksum follows the command; a value set from outside is ignored.
    void SetCRC(const std::string&) {}
    std::string GetCommandLine() const;
    void SetCommandLine(const std::string& text);
    std::int32_t GetUnitID() const;
    void SetUnitID(std::int32_t id);
    std::string GetSTX1() const;
    void SetSTX1(const std::string& text);
    bool GetEmulFlag() const { return EmulFlag; }
    void SetEmulFlag(bool on) { EmulFlag = on; }

    // The bit list is used in place: the caller keeps owning it and must keep
    // it alive while the link uses it; null returns to the link's own list.
    TLines* GetEmulBitArray() { return EmulBits; }
    void SetEmulBitArray(TLines* list);
    // The integer lists are copied.
    const TLines& GetEmulIntArray() const { return EmulInts; }
    void SetEmulIntArray(const TLines& list) { EmulInts = list; }
    const TLines& GetEmulLongArray() const { return EmulLongs; }
    void SetEmulLongArray(const TLines& list) { EmulLongs = list; }

    // Sum of the character codes modulo 256 as two uppercase hexadecimal
    // digits.
    static std::string CalcCRC(const std::string& text);
    void UpdateQueryString();
    // One exchange; `data` becomes the answer's data part (without STX1,
    // unit number, echoed command code and checksum).
    bool GetQueryRez(std::string& data);

    bool GetBitArray(std::int32_t address, std::int32_t count, std::vector<bool>& bits);
    bool SetBitArray(std::int32_t address, std::int32_t count, const std::vector<bool>& bits);
    // `isLong` selects 32-bit values ("RNL"/"SNL", EmulLongArray) instead of
    // 16-bit ones ("RW"/"SW", EmulIntArray). Eight hexadecimal digits above
    // 7FFFFFFF read as negative numbers, two's complement. 16-bit values are
    // written from -32768 to 65535 (negative ones as two's complement);
    // others are refused.
    bool GetIntArray(std::int32_t address, std::int32_t count, std::vector<std::int32_t>& values,
                     bool isLong);
    bool SetIntArray(std::int32_t address, std::int32_t count, std::span<const std::int32_t> values,
                     bool isLong);

protected:
    std::string CommandText() const override { return GetQueryString(); }
    platform::SerialTimeouts LineTimeouts() const override;

private:
    void PrepareCommand(const std::string& command);
    // Status for a block the PLC cannot address, or values that do not fit.
    bool Refuse(const char* text);
    bool BlockFits(std::int32_t address, std::int32_t count);
    static std::string BlockHead(const char* code, std::int32_t address, std::int32_t count);
    bool ParseInts(const std::string& data, std::int32_t count, std::size_t width,
                   std::vector<std::int32_t>& values);
    bool EmulRead(const TLines& lines, std::int32_t address, std::int32_t count,
                  std::vector<std::int32_t>& values);
    static void EmulWrite(TLines& lines, std::int32_t address, std::span<const std::int32_t> values);

    std::string QueryString;
    std::string STX = "/";
    std::string CRC;
    std::string CommandLine;
    std::atomic<std::int32_t> UnitID{1};
    std::string STX1 = "/A";
    std::atomic<bool> EmulFlag{false};
    TLines OwnBits;
    TLines* EmulBits = &OwnBits;
    TLines EmulInts;
    TLines EmulLongs;
};
