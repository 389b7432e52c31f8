/*
 * Checks the reversible text cipher for stored passwords. EncryptPassword takes UTF-8 text as
 * Windows-1251 bytes and makes a text of 50 characters plus four per byte. Its last 16 characters
 * are its own alphabet of distinct characters between '0' and 'Z'. DecryptPassword reverses this
 * or throws EConvertError, and EncryptAnsi and DecryptAnsi work the same way on raw bytes. Texts
 * differ from one call to the next for the same password, and the distribution of RandomByte is
 * checked statistically. A Python reference coder, run as a child process, must read our texts,
 * and we must read its texts.
 */
#include "config/ConfigCipher.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

std::string AllBytesFrom(int first, bool skipUnassigned = false)
{
    std::string bytes;
    // Bytes from first up to 255 in order; with skipUnassigned, byte 0x98 is left out.
    for (int b = first; b < 256; ++b)
        if (!(skipUnassigned && b == 0x98))
            bytes += static_cast<char>(b);
    return bytes;
}

// The independent coder beside this file.
std::string Reference(const std::string& mode, const std::string& input)
{
    // Runs python3 on the CIPHER_REFERENCE script with the mode as its argument and input as its
    // input; the script's output is the result.
    const TChildResult r = RunProcess({"python3", CIPHER_REFERENCE, mode}, input);
    EXPECT_EQ(r.ExitCode, 0) << mode << ": " << r.Err;
    return r.Out;
}

// Hand-made stored texts: hex digits written through `alphabet`.
std::string Through(const std::string& hex, const std::string& alphabet)
{
    std::string text;
    for (char d : hex)
        text += alphabet[std::string("0123456789ABCDEF").find(d)];
    return text + alphabet;
}

}  // namespace

TEST(ConfigCipher, EmptyPasswordIsFiftyCharactersAndBack)
{
    const std::string stored = EncryptPassword("");
    EXPECT_EQ(stored.size(), 50u);
    EXPECT_EQ(DecryptPassword(stored), "");
}

TEST(ConfigCipher, StoredTextHasItsLayout)
{
    const std::string plain = "Пароль'1";  // 8 bytes in Windows-1251
    const std::string stored = EncryptPassword(plain);
    // Eight bytes at four characters each, on top of the 50 of an empty password, give 82.
    ASSERT_EQ(stored.size(), 50u + 4 * 8);
    const std::string alphabet = stored.substr(stored.size() - 16);
    // The alphabet's 16 characters are distinct, so each maps back to exactly one hex digit.
    EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), 16u);
    for (char c : alphabet) {
        EXPECT_GE(c, '0');
        EXPECT_LE(c, 'Z');
    }
    for (char c : stored.substr(0, stored.size() - 16))
        EXPECT_NE(alphabet.find(c), std::string::npos) << c;
}

TEST(ConfigCipher, SamePasswordGivesDifferentTexts)
{
    const std::string a = EncryptPassword("vireya");
    const std::string b = EncryptPassword("vireya");
    EXPECT_NE(a, b);
    EXPECT_EQ(DecryptPassword(a), "vireya");
    EXPECT_EQ(DecryptPassword(b), "vireya");
}

TEST(ConfigCipher, EveryByteComesBackUnchanged)
{
    const std::string upper = AllBytesFrom(128);
    // Both the upper half and all 256 bytes, zero included, survive a round trip.
    EXPECT_EQ(DecryptAnsi(EncryptAnsi(upper)), upper);
    const std::string all = AllBytesFrom(0);
    EXPECT_EQ(DecryptAnsi(EncryptAnsi(all)), all);
    const std::string utf8 = Cp1251ToUtf8(upper);
    EXPECT_EQ(DecryptPassword(EncryptPassword(utf8)), utf8);
}

TEST(ConfigCipher, HandMadeTextsDecode)
{
    // 34 zero digits: a two-digit lead and 16 two-digit seeds, so seed k sits at offset 2 + 2k.
    const std::string zeroSeeds(34, '0');
    // Seed 3 is 0x10; selector 0x23 picks row 3 (0x23 mod 16), index 0x31: 0x41.
    std::string seeds = zeroSeeds;
    seeds.replace(2 + 2 * 3, 2, "10");
    struct TCase {
        std::string Stored;
        std::string Plain;
    };
    const TCase cases[] = {
        {Through(zeroSeeds + "0041", "0123456789ABCDEF"), "A"},
        {Through(zeroSeeds + "FF41", "0123456789ABCDEF"), "A"},
        {Through(seeds + "2331", "0123456789ABCDEF"), "A"},
        {Through(seeds + "2331", "ZYXWVUTSRQPONMLK"), "A"},
        {Through(zeroSeeds + "00C0", "0123456789ABCDEF"), "А"},  // Cyrillic A
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecryptPassword(c.Stored), c.Plain) << c.Stored;
}

// Only a text the cipher can have made decodes: anything cut short, padded,
// edited or with a broken alphabet would decode into another password.
TEST(ConfigCipher, TextsTheCipherCannotHaveMadeFailToConvert)
{
    const std::string fifty = EncryptPassword("");
    EXPECT_EQ(DecryptPassword(fifty), "");
    const std::string six = EncryptPassword("secret");
    const std::string zeroSeeds(34, '0');
    // Lengths other than 50 plus a multiple of four, a character outside the alphabet, an alphabet
    // with a repeated character and a lowercase alphabet all throw.
    for (const std::string& text :
         {fifty.substr(1), std::string(), std::string("ABC"), fifty.substr(35),
          std::string(40, 'q') + fifty.substr(34), six.substr(1), six.substr(2), six.substr(0, six.size() - 1),
          "0" + six, six.substr(0, 40) + six.substr(40, 2) + six.substr(40),
          "x" + Through(zeroSeeds, "0123456789ABCDEF"),
          Through(zeroSeeds + "004", "0123456789ABCDEF"),
          Through(zeroSeeds + "00410", "0123456789ABCDEF"),
          Through(zeroSeeds, "0123456789ABCDEE"), Through(zeroSeeds, "0123456789abcdef")})
        EXPECT_THROW(DecryptPassword(text), EConvertError) << text;
}

TEST(ConfigCipher, TextsWithoutAWindows1251FormAreRefused)
{
    // Characters outside Windows-1251 and byte sequences that are not valid UTF-8 are refused,
    // while the euro, numero, yo, guillemets and dash are in the code page.
    for (const char* bad : {"日本", "ok😀", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF"})
        EXPECT_THROW(EncryptPassword(bad), EConvertError) << bad;
    EXPECT_NO_THROW(EncryptPassword("€№ёЁ«»—"));
}

TEST(ConfigCipher, RandomBytesFollowTheirDistribution)
{
    constexpr int draws = 200000;
    double sum = 0, squares = 0;
    int atZero = 0, atTop = 0;
    for (int i = 0; i < draws; ++i) {
        // Each draw must stay within 0..255.
        const int b = RandomByte();
        ASSERT_GE(b, 0);
        ASSERT_LE(b, 255);
        sum += b;
        squares += static_cast<double>(b) * b;
        atZero += b == 0;
        atTop += b == 255;
    }
    const double mean = sum / draws;
    const double deviation = std::sqrt(squares / draws - mean * mean);
    // Truncation moves the mean half a unit below 128.
    EXPECT_NEAR(mean, 127.5, 0.5);
    // A deviation near 43 with hits at both ends means a clamped bell around 127.5 rather than a
    // uniform spread, whose deviation would be about 74.
    EXPECT_NEAR(deviation, 43, 0.5);
    // Both tails are clamped, three deviations out.
    EXPECT_GT(atZero, 0);
    EXPECT_GT(atTop, 0);
}

TEST(ConfigCipher, IndependentCoderReadsOursAndWeReadItsTexts)
{
    const std::string passwords[] = {
        "", "secret", "Пароль'ё№", "it's \"quoted\" \\ back", Cp1251ToUtf8(AllBytesFrom(128, true)),
    };
    for (const auto& password : passwords) {
        // The reference decrypts our text, and we decrypt the reference's text, whose length must
        // equal ours.
        EXPECT_EQ(Reference("decrypt", EncryptPassword(password)), password);
        const std::string theirs = Reference("encrypt", password);
        EXPECT_EQ(theirs.size(), EncryptPassword(password).size());
        EXPECT_EQ(DecryptPassword(theirs), password);
    }
    // The reference maps the code page by its own tables: its bytes are ours.
    EXPECT_EQ(DecryptAnsi(Reference("encrypt", Cp1251ToUtf8(AllBytesFrom(128, true)))),
              AllBytesFrom(128, true));
}
