#pragma once
#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A map line that cannot be used: where and why.
class EMapError : public std::runtime_error {
public:
    EMapError(int line, const std::string& reason)
        : std::runtime_error(reason), Line(line) {}
    int Line;
};

enum class TValueKind { Int16, Float32 };

// One simulated quantity: a constant or a slow sine, or, once the master has
// written it, the registers it wrote.
struct TMappedValue {
    int Slave = 0;
    std::uint16_t Register = 0;
    TValueKind Kind = TValueKind::Int16;
    std::string Order = "ABCD";  // letters of the number's bytes in wire order, A the highest
    double Mean = 0, Amplitude = 0, PeriodS = 0;  // a constant has no amplitude
    bool Written = false;
    std::array<std::uint16_t, 2> Words{};
    int Line = 0;

    int Width() const { return Kind == TValueKind::Float32 ? 2 : 1; }
    // The register words at `seconds` since the start.
    std::array<std::uint16_t, 2> WordsAt(double seconds) const;
    // The value the written words hold.
    double WrittenValue() const;
};

// The registers of every simulated slave on one line. Map lines read
// `slave register kind value [order]`, `#` starting a comment.
class TDeviceMap {
public:
    // Throws EMapError for the first malformed line.
    static TDeviceMap Parse(std::istream& in);

    // The value that covers a register, or null.
    TMappedValue* Find(int slave, int reg);
    bool HasSlave(int slave) const;
    // Every register of the range belongs to a mapped value.
    bool Covers(int slave, int start, int count) const;
    std::vector<int> Slaves() const;
    std::vector<TMappedValue>& Values() { return Items; }

private:
    void Add(TMappedValue value);

    std::vector<TMappedValue> Items;
    std::map<std::pair<int, int>, std::size_t> ByRegister;
};
