#include "config/ConfigCipher.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <string_view>
#include <vector>

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr std::size_t alphabetLength = 16;
constexpr std::size_t headerDigits = 34;  // filler byte and 16 seeds

std::mt19937_64& Engine()
{
    thread_local std::mt19937_64 engine(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    return engine;
}

void AppendHex(std::string& text, int byte)
{
    text += hexDigits[(byte >> 4) & 0xF];
    text += hexDigits[byte & 0xF];
}

int HexValue(char digit)
{
    return static_cast<int>(std::string_view(hexDigits).find(digit));
}

// 16 distinct characters from '0' (48) to 'Z' (90), drawn through RandomByte.
std::string NewAlphabet()
{
    std::string alphabet;
    while (alphabet.size() < alphabetLength) {
        const int v = RandomByte();
        if (v >= 48 && v <= 90 && alphabet.find(static_cast<char>(v)) == std::string::npos)
            alphabet += static_cast<char>(v);
    }
    return alphabet;
}

int ByteAt(const std::vector<int>& digits, std::size_t at)
{
    return digits[at] * 16 + digits[at + 1];
}

}  // namespace

int RandomByte()
{
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    double u = 0, w = 0, s = 0;
    // s = 0 is refused too: its logarithm would make the number undefined.
    do {
        u = 2 * uniform(Engine()) - 1;
        w = 2 * uniform(Engine()) - 1;
        s = u * u + w * w;
    } while (s >= 1 || s == 0);
    const float x = static_cast<float>(u * std::sqrt(-2 * std::log(s) / s) * 43 + 128);
    return static_cast<int>(std::clamp(std::trunc(x), 0.0f, 255.0f));
}

std::string EncryptAnsi(const std::string& bytes)
{
    // Row r of the code table is the byte sequence starting at seed r, so a
    // byte's index in row r is its distance from that seed.
    std::string hex;
    AppendHex(hex, RandomByte());  // the filler byte only pads the text
    std::array<int, 16> seeds{};
    for (int& seed : seeds) {
        seed = RandomByte();
        AppendHex(hex, seed);
    }
    for (unsigned char c : bytes) {
        const int selector = RandomByte();
        AppendHex(hex, selector);
        AppendHex(hex, (c - seeds[static_cast<std::size_t>(selector % 16)]) & 0xFF);
    }
    const std::string alphabet = NewAlphabet();
    for (char& digit : hex)
        digit = alphabet[static_cast<std::size_t>(HexValue(digit))];
    return hex + alphabet;
}

// A text that EncryptAnsi cannot have made (cut short, padded, edited) would
// decode into another password, and a save would store that one for good.
void CheckStoredForm(const std::string& stored)
{
    const std::size_t least = headerDigits + alphabetLength;
    if (stored.size() < least)
        throw EConvertError("stored password text too short: " + std::to_string(stored.size()) +
                            " characters, at least " + std::to_string(least) + " needed");
    if ((stored.size() - least) % 4 != 0)
        throw EConvertError("stored password text of " + std::to_string(stored.size()) +
                            " characters is not 50 plus 4 per character");
    const std::string alphabet = stored.substr(stored.size() - alphabetLength);
    for (std::size_t v = 0; v < alphabet.size(); ++v)
        if (alphabet[v] < '0' || alphabet[v] > 'Z' || alphabet.find(alphabet[v]) != v)
            throw EConvertError("stored password text has no valid alphabet at its end");
    if (stored.find_first_not_of(alphabet) != std::string::npos)
        throw EConvertError("stored password text holds characters outside its alphabet");
}

std::string DecryptAnsi(const std::string& stored)
{
    CheckStoredForm(stored);
    const std::size_t bodyLength = stored.size() - alphabetLength;
    const std::string alphabet = stored.substr(bodyLength);
    std::vector<int> digits;
    for (std::size_t k = 0; k < bodyLength; ++k)
        digits.push_back(static_cast<int>(alphabet.find(stored[k])));
    std::array<int, 16> seeds{};
    for (std::size_t r = 0; r < seeds.size(); ++r)
        seeds[r] = ByteAt(digits, 2 + 2 * r);
    std::string plain;
    for (std::size_t k = headerDigits; k + 4 <= digits.size(); k += 4) {
        const int row = ByteAt(digits, k) % 16;
        plain += static_cast<char>((seeds[static_cast<std::size_t>(row)] + ByteAt(digits, k + 2)) & 0xFF);
    }
    return plain;
}

std::string EncryptPassword(const std::string& plain)
{
    return EncryptAnsi(Utf8ToCp1251(plain));
}

std::string DecryptPassword(const std::string& stored)
{
    return Cp1251ToUtf8(DecryptAnsi(stored));
}
