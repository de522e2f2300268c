#!/usr/bin/env python3
"""Writes the sample feeds of tools/feeds/ grown to a given size, for the
feed-size rows of the desktop benchmark.

  make_feeds.py --size BYTES --out DIR

Each of ostrel.xml, kelvane_moor.xml and wendry.xml keeps its channel and its
items as they are, so that the window shows exactly what it shows with the
sample feed; after them come as many further items as make the file BYTES
long (to within one item, never over). The items are made up but look like
news: a title, a link, a description of about a kilobyte, a date and a guid.
"""

import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FEEDS = os.path.join(ROOT, "tools", "feeds")
NAMES = ("ostrel.xml", "kelvane_moor.xml", "wendry.xml")

WORDS = (
    "workshop open day course pottery loom lathe timber glaze kiln weaving "
    "autumn spring market village hall members evening bench chisel oak ash "
    "clay wheel yarn dye madder woad apprentice gallery exhibition visitors"
).split()


def item(number):
    """One made-up item of about 1.2 KB; `number` makes it differ from the others."""
    words = [WORDS[(number * 7 + i * 3) % len(WORDS)] for i in range(150)]
    description = " ".join(words).capitalize() + "."
    return (
        "<item>\n"
        "<title>Archive entry %d: %s</title>\n"
        "<link>http://www.example.org/news.php?id=%d&amp;from=rss</link>\n"
        "<description>%s</description>\n"
        "<pubDate>Mon, 06 Jan 2020 09:00:00 +0000</pubDate>\n"
        "<guid>http://www.example.org/news.php?id=%d</guid>\n"
        "</item>\n" % (number, " ".join(words[:5]), number, description, number)
    )


def grown(text, size):
    end = text.rindex("</channel>")
    head, tail = text[:end], text[end:]
    length = len(head.encode()) + len(tail.encode())
    if length > size:
        sys.exit("make_feeds.py: %d bytes is less than the sample feed itself" % size)
    parts = [head]
    number = 1
    while True:
        extra = item(number)
        if length + len(extra.encode()) > size:
            break
        parts.append(extra)
        length += len(extra.encode())
        number += 1
    parts.append(tail)
    return "".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, required=True, help="bytes per feed")
    parser.add_argument("--out", required=True, help="folder to write the three feeds into")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name in NAMES:
        with open(os.path.join(FEEDS, name), encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(args.out, name), "w", encoding="utf-8", newline="") as f:
            f.write(grown(text, args.size))


if __name__ == "__main__":
    main()
