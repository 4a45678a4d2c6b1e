#!/usr/bin/env python3
"""Writes koi8r_to_cp1251.bin: 256 bytes, entry b is the Windows-1251 byte
that KOI8-R byte b is recoded to.

Russian mail often arrives in KOI8-R while the notifier shows its texts in
the Windows ANSI code page, so subjects and senders are recoded through this
table. The letters C0-FF come from Python's codecs. The band 80-BF is fixed
byte for byte instead of derived: KOI8-R keeps pseudo-graphics there that
Windows-1251 lacks, and several entries (9A, BF, and the KOI8-U letters at
A4, A7, B4, B7) differ on purpose from what any codec gives, so that recoded
texts stay exactly as they have always been shown.

The build uses the checked-in .bin file; run this again only after changing
the table:  python3 resources/make_recode_table.py
"""

import os

UPPER_BAND = """
80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F
90 91 92 93 94 95 96 97 98 99 DA 9B B0 9D B7 9F
A0 A1 A2 B8 BA A5 A6 BF A8 A9 AA AB AC AD AE AF
9C B1 B2 A8 AA B5 B6 AF B8 B9 BA BB BC BD BE B9
"""


def build_table():
    table = bytearray(range(0x80))
    band = [int(v, 16) for v in UPPER_BAND.split()]
    assert len(band) == 0x40
    table += bytes(band)
    for b in range(0xC0, 0x100):
        letter = bytes([b]).decode('koi8_r').encode('cp1251')
        assert len(letter) == 1
        table += letter
    assert len(table) == 256
    return bytes(table)


def main():
    table = build_table()
    for koi8, cp1251 in ((0xC1, 0xE0), (0xFF, 0xDA), (0xA3, 0xB8),
                         (0x9A, 0xDA), (0xBF, 0xB9), (0x41, 0x41)):
        assert table[koi8] == cp1251, (hex(koi8), hex(table[koi8]))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'koi8r_to_cp1251.bin'), 'wb') as f:
        f.write(table)


if __name__ == '__main__':
    main()
