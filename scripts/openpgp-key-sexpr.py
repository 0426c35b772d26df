#!/usr/bin/env python3
"""Prints the public keys of a binary OpenPGP key file (as `gpg --export` writes it) as the
libgcrypt s-expression text the program takes for its built-in keys and for "sexpr-pubkey":
"(public-key (rsa (n #..#) (e #..#)))" or "(public-key (dsa (p #..#) (q #..#) (g #..#) (y #..#)))".

Usage: openpgp-key-sexpr.py KEYFILE [--all]
Only version 4 primary-key packets (tag 6) of RSA (1) or DSA (17) are printed, one per line; with
--all, subkey packets (tag 14) too.
"""

import sys


def packets(data):
    """(tag, body) of every packet; new and old formats with definite lengths."""
    pos = 0
    while pos < len(data):
        head = data[pos]
        pos += 1
        if not head & 0x80:
            raise ValueError("not an OpenPGP packet at offset %d" % (pos - 1))
        if head & 0x40:
            tag = head & 0x3F
            first = data[pos]
            if first < 192:
                length, pos = first, pos + 1
            elif first < 224:
                length, pos = ((first - 192) << 8) + data[pos + 1] + 192, pos + 2
            elif first == 255:
                length, pos = int.from_bytes(data[pos + 1:pos + 5], "big"), pos + 5
            else:
                raise ValueError("partial packet lengths are not supported")
        else:
            tag = (head >> 2) & 0x0F
            size = {0: 1, 1: 2, 2: 4}.get(head & 3)
            if size is None:
                raise ValueError("indeterminate old-format length")
            length = int.from_bytes(data[pos:pos + size], "big")
            pos += size
        yield tag, data[pos:pos + length]
        pos += length


def mpis(body, pos, count):
    """`count` multiprecision integers from body[pos:] as big-endian byte strings."""
    out = []
    for _ in range(count):
        bits = int.from_bytes(body[pos:pos + 2], "big")
        size = (bits + 7) // 8
        out.append(body[pos + 2:pos + 2 + size])
        pos += 2 + size
    return out


def hexnum(value):
    """An unsigned number as libgcrypt prints it: upper-case hex, a leading 00 when the top bit is
    set, so that the text also reads as a positive number in the signed form."""
    if value and value[0] & 0x80:
        value = b"\0" + value
    return "#" + value.hex().upper() + "#"


def sexpr(body):
    if body[0] != 4:
        return None
    algo = body[5]
    if algo == 1:
        n, e = mpis(body, 6, 2)
        return "(public-key (rsa (n %s) (e %s)))" % (hexnum(n), hexnum(e))
    if algo == 17:
        p, q, g, y = mpis(body, 6, 4)
        return "(public-key (dsa (p %s) (q %s) (g %s) (y %s)))" % tuple(map(hexnum, (p, q, g, y)))
    return None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    wanted = (6, 14) if "--all" in sys.argv[2:] else (6,)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    found = 0
    for tag, body in packets(data):
        if tag in wanted:
            text = sexpr(body)
            if text:
                print(text)
                found += 1
    if not found:
        sys.exit("no RSA or DSA version 4 public key in " + sys.argv[1])


if __name__ == "__main__":
    main()
