#!/usr/bin/env python3
"""Reference coder of the stored MySQL password text of vireya.INI.

Written from the format's description alone, apart from the C++ code, so that
each can check the other. Reads UTF-8 text on standard input:

    cipher_reference.py encrypt   password in, stored text out
    cipher_reference.py decrypt   stored text in, password out

Exit status 1 (message on stderr) for a stored text that cannot be decoded.
"""
import math
import random
import struct
import sys

HEX_DIGITS = "0123456789ABCDEF"


def random_byte(rng):
    """Normal deviate, mean 128, sd 43, polar method, single precision."""
    while True:
        u = 2.0 * rng.random() - 1.0
        w = 2.0 * rng.random() - 1.0
        s = u * u + w * w
        if 0.0 < s < 1.0:
            break
    value = u * math.sqrt(-2.0 * math.log(s) / s) * 43.0 + 128.0
    single = struct.unpack("<f", struct.pack("<f", value))[0]
    return min(255, max(0, int(single)))  # int() truncates toward zero


def encrypt(plain_bytes, rng):
    filler = random_byte(rng)
    seeds = [random_byte(rng) for _ in range(16)]
    rows = [[(seeds[r] + j) % 256 for j in range(256)] for r in range(16)]
    groups = [filler] + seeds
    for c in plain_bytes:
        b = random_byte(rng)
        r = b % 16
        groups += [b, rows[r].index(c)]
    hex_text = "".join("%02X" % g for g in groups)
    alphabet = ""
    while len(alphabet) < 16:
        v = random_byte(rng)
        if 48 <= v <= 90 and chr(v) not in alphabet:
            alphabet += chr(v)
    return "".join(alphabet[HEX_DIGITS.index(d)] for d in hex_text) + alphabet


def decrypt(stored):
    if len(stored) < 16:
        alphabet, body = stored, ""
    else:
        alphabet, body = stored[-16:], stored[:-16]
    digits = "".join(HEX_DIGITS[alphabet.index(ch)] for ch in body if ch in alphabet)
    if len(digits) < 34:
        raise ValueError("only %d digits, 34 needed" % len(digits))
    seeds = [int(digits[2 + 2 * k:4 + 2 * k], 16) for k in range(16)]
    rows = [[(seeds[r] + j) % 256 for j in range(256)] for r in range(16)]
    plain = bytearray()
    pos = 34
    while len(digits) - pos >= 4:
        r = int(digits[pos:pos + 2], 16) % 16
        i = int(digits[pos + 2:pos + 4], 16)
        plain.append(rows[r][i])
        pos += 4
    return bytes(plain)


def main():
    text = sys.stdin.buffer.read().decode("utf-8")
    if sys.argv[1:] == ["encrypt"]:
        out = encrypt(text.encode("cp1251"), random.SystemRandom())
        sys.stdout.write(out)
    elif sys.argv[1:] == ["decrypt"]:
        try:
            plain = decrypt(text)
        except ValueError as error:
            sys.stderr.write("cannot decode: %s\n" % error)
            return 1
        sys.stdout.buffer.write(plain.decode("cp1251").encode("utf-8"))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
