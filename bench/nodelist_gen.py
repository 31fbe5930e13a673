#!/usr/bin/env python3
"""Deterministic nodelists in the shape of a real one.

Lines look like those of a weekly nodelist: comment blocks (";A", ";S", ";E"), Zone, Region, Host
and Hub lines, and node lines with or without a keyword (Pvt, Hold, Down), each with its system
name, place, sysop, phone, speed and flags; CR LF line ends and a final 0x1A. About one line in a
hundred holds the key "voxle" in a mix of cases; some others hold near misses ("voxl", "vox le",
"voxel") that must be kept.

Only random.random() of a seeded generator is used, whose sequence Python keeps the same across
versions, so a seed and a size give the same bytes everywhere.

    nodelist_gen.py SIZE_BYTES SEED > file        the nodelist (stops at the first line end past SIZE)
    nodelist_gen.py --chunk SIZE SEED > file      the same without the final 0x1A, to be repeated
"""

import random
import sys

KEY = "voxle"

WORDS = ("Fido Net Point Bear Board Star Gate Line Node Data Byte Mail Echo Zone Hub Link Wave Port Base Dragon "
         "Castle Tower Bridge River North South East West Blue Red Green Black White Silver Golden Crystal Dark "
         "Light Night Sun Moon Storm Thunder Eagle Wolf Fox Owl Raven Phoenix Tiger Lion Shadow Ghost Magic "
         "Dream Future Retro Classic Modem Packet Binkley Mailer Tosser Frontier Harbour Island Valley Mountain "
         "Forest Lake Ocean Desert Garden Village Central Metro Capital Royal Grand Little Big Old New").split()
PLACES = ("Amsterdam Berlin Hamburg Muenchen Koeln Frankfurt Stuttgart Wien Graz Zuerich Bern Basel Praha Brno "
          "Warszawa Krakow Budapest Helsinki Tampere Stockholm Goteborg Uppsala Oslo Bergen Kobenhavn Aarhus "
          "London Leeds Bristol Glasgow Dublin Paris Lyon Milano Roma Firenze Madrid Barcelona Lisboa Porto "
          "Moskva Sankt_Peterburg Novosibirsk Kyiv Kharkiv Minsk Riga Tallinn Vilnius Sofia Bucuresti Athens "
          "Haninge Norrtelje Pitea Vasteras Mariehamn_Aland Saeve Eindhoven Utrecht Gent Antwerpen").split()
FIRST = ("Jan Piet Klaus Hans Jurgen Michiel Massimiliano Ulrich Bjorn Holger Christer Mathias Mats Ake Peter "
         "Erik Hakan Anna Maria Olga Ivan Sergey Dmitry Andrei Tomas Pavel Marek Kari Jukka Lars Nils Per Ole "
         "Henrik Sven Paul Mark John Robert Michael Frank Bernd Wolfgang Stefan Thomas Andreas Ronald Kees").split()
LAST = ("Jansen de_Vries van_der_Berg Schmidt Mueller Schneider Fischer Weber Meyer Wagner Becker Schulz "
        "Hoffmann Koch Richter Klein Wolf Neumann Schwarz Zimmermann Braun Hofmann Hartmann Lange Schmitt "
        "Werner Krause Meier Lehmann Schmid Schulze Maier Koehler Herrmann Walter Koenig Mayer Huber Kaiser "
        "Fuchs Peters Lang Scholz Moeller Weiss Jung Hahn Schubert Vogel Friedrich Keller Guenther Frank "
        "Berger Winkler Roth Beck Lorenz Baumann Franke Albrecht Schuster Simon Ludwig Boehm Winter Kraus "
        "Martin Schumacher Kraemer Vogt Stein Jaeger Otto Sommer Gross Seidel Heinrich Brandt Haas Schreiber "
        "Graf Schulte Dietrich Ziegler Kuhn Kuehn Pohl Engel Horn Busch Bergmann Thomas Voigt Sauer Arnold "
        "Wolff Pfeiffer Granholm Felten Jonson Hermansson Wallin Esperi Oberg Medin Laur Masi").split()
MODEM = ("V34 V32B V42B V90C V90S VFC X75 ZYX H16 HST").split()
CAPS = ("CM XA XX XW MO LO MN ENC U").split()
INET = ("IBN IFC ITN IVM ITX IUC IMI IEM INA PING").split()
DOMAINS = ("fidonet.org dyndns.org dtdns.net homeip.net no-ip.org net.example bbs.example de.example se.example "
           "ru.example fi.example nl.example").split()
SPEEDS = ("300", "2400", "9600", "14400", "28800", "33600")
KEYWORDS = ("Pvt", "Hold", "Down")
NEAR_MISSES = ("voxl", "vox_le", "voxel", "Vox-Le", "VOXL_E", "xvoxlf")


class Lines:
    def __init__(self, seed):
        self.r = random.Random(seed).random

    def pick(self, seq):
        return seq[int(self.r() * len(seq))]

    def number(self, low, high):
        return low + int(self.r() * (high - low + 1))

    def mixed_case(self, word):
        return "".join(c.upper() if self.r() < 0.5 else c for c in word)

    def system_name(self):
        name = self.pick(WORDS) + "_" + self.pick(WORDS)
        return name if self.r() < 0.7 else name + "_BBS"

    def sysop(self):
        return self.pick(FIRST) + "_" + self.pick(LAST)

    def phone(self):
        if self.r() < 0.35:
            return "-Unpublished-"
        return "%d-%d-%d" % (self.number(7, 420), self.number(1, 999), self.number(10000, 99999999))

    def flags(self):
        out = []
        for _ in range(self.number(1, 3)):
            out.append(self.pick(MODEM))
        for _ in range(self.number(1, 3)):
            out.append(self.pick(CAPS))
        for _ in range(self.number(0, 4)):
            flag = self.pick(INET)
            if flag in ("INA", "IEM"):
                host = self.pick(WORDS).lower() + "." + self.pick(DOMAINS)
                flag += ":" + ("sysop@" + host if flag == "IEM" else host)
            out.append(flag)
        return ",".join(out)

    def node(self, keyword):
        fields = [keyword, str(self.number(1, 9999)), self.system_name(), self.pick(PLACES), self.sysop(),
                  self.phone(), self.pick(SPEEDS), self.flags()]
        return fields

    def comment(self):
        kind = self.pick((";A", ";A", ";S", ";E", ";"))
        if kind == ";":
            return ";"
        words = [self.pick(WORDS) for _ in range(self.number(2, 12))]
        return kind + " " + " ".join(words)

    def line(self):
        x = self.r()
        if x < 0.07:
            line = self.comment()
            fields = None
        elif x < 0.075:
            fields = self.node("Zone" if self.r() < 0.1 else "Region")
        elif x < 0.13:
            fields = self.node("Host")
        elif x < 0.18:
            fields = self.node("Hub")
        elif x < 0.30:
            fields = self.node(self.pick(KEYWORDS))
        else:
            fields = self.node("")
        if fields is not None:
            y = self.r()
            if y < 0.01:
                # The key in one of the text fields or in an address, in some mix of cases.
                where = self.pick((2, 3, 4, 7))
                key = self.mixed_case(KEY)
                fields[where] = self.pick((key + "_" + fields[where], fields[where] + "_" + key,
                                           fields[where][:3] + key + fields[where][3:]))
            elif y < 0.02:
                fields[2] = fields[2] + "_" + self.mixed_case(self.pick(NEAR_MISSES))
            elif y < 0.021:
                # A few bytes above 0x7F, as code-page names carry them.
                fields[4] = fields[4] + "\x94\x81"
            line = ",".join(fields)
        return line


def generate(size, seed, out, final_mark=True):
    """Writes lines until at least `size` bytes are out; gives (lines, key lines)."""
    lines = Lines(seed)
    written = 0
    count = 0
    keyed = 0
    batch = []
    while written < size:
        text = lines.line()
        data = text.encode("latin-1") + b"\r\n"
        batch.append(data)
        written += len(data)
        count += 1
        if KEY in text.lower():
            keyed += 1
        if len(batch) >= 4096:
            out.write(b"".join(batch))
            batch.clear()
    out.write(b"".join(batch))
    if final_mark:
        out.write(b"\x1a")
    return count, keyed


def main(argv):
    chunk = False
    if argv and argv[0] == "--chunk":
        chunk = True
        argv = argv[1:]
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    generate(int(argv[0]), int(argv[1]), sys.stdout.buffer, final_mark=not chunk)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
