#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/wire, fuzz/corpus/reception and
fuzz/corpus/channel_line).

An input of the first two is: one byte with the number of cuts, that many read lengths, then
the stream (see Reads.h); one of the side channel's is a line as it travels. Files named
regression-* are kept; everything else is rewritten.
"""
import pathlib

here = pathlib.Path(__file__).resolve().parent
MOVE = b"1$100020000"
POLISH = b"2$" + bytes.fromhex("5a61bff3b3e62067ea9c6cb9206a619ff1")  # "Zażółć gęślą jaźń"


def seed(stream, *reads):
    """The stream cut into reads of the given lengths; the rest is the last read."""
    return bytes([len(reads)]) + bytes(reads) + stream


seeds = {
    "move": seed(MOVE),
    "two-moves-joined": seed(b"1$100000000" + MOVE),
    "two-moves-apart": seed(b"1$100000000" + MOVE, 11),
    "move-then-chat": seed(MOVE + b"2$hej"),
    "chat-then-move": seed(b"2$hej" + MOVE),
    "chat-then-move-apart": seed(b"2$hej" + MOVE, 5),
    "chat": seed(b"2$hej"),
    "chat-split-after-digit": seed(b"2$hej", 1),
    "two-chats-joined": seed(b"2$a2$b"),
    "two-chats-apart": seed(b"2$a2$b", 3),
    "chat-prefix-alone": seed(b"2$"),
    "chat-line-breaks": seed(b"2$a\nb\r\tc\r\n"),
    "chat-polish": seed(POLISH),
    "chat-polish-split": seed(POLISH, 4, 3, 5),
    "chat-controls-and-high-bytes": seed(b"2$\x00\x1a\x7f\x80\x81\x98\xa0\xad\xff"),
    "lost": seed(b"3$1"),
    "draw": seed(b"3$0"),
    "result-other-byte": seed(b"3$x"),
    "lost-with-more-bytes": seed(b"3$1zzz"),
    "lost-split-1": seed(b"3$1", 1),
    "lost-split-2": seed(b"3$1", 2),
    "result-then-chat": seed(b"3$02$gg"),
    "result-then-move": seed(b"3$1" + MOVE, 3),
    "prefix-1": seed(b"1"),
    "prefix-2": seed(b"2"),
    "prefix-3": seed(b"3"),
    "prefix-move": seed(b"1$"),
    "prefix-result": seed(b"3$"),
    "move-half": seed(b"1$1234"),
    "unknown-prefix": seed(b"9$" + MOVE),
    "unknown-second-byte": seed(b"1x100020000"),
    "junk": seed(b"\x00\xff\x80$$$hello"),
    "junk-then-move": seed(b"zz" + MOVE, 2),
    "bad-board-code": seed(b"1$12a000000"),
    "board-code-blank": seed(b"1$ 12000000"),
    "board-code-sign": seed(b"1$+-0000000"),
    "board-code-nines": seed(b"1$999999999"),
    "board-code-full": seed(b"1$121212121"),
    "board-code-polish": seed(b"1$\xb9\xea\xb3000000"),
    "move-line-break": seed(MOVE + b"\r\n", 11),
    "everything-joined": seed(MOVE + b"3$0" + b"1$210010000" + b"2$gg"),
    "everything-apart": seed(MOVE + b"3$0" + b"1$210010000" + b"2$gg", 11, 3, 11),
    "binding": seed(b"4$" + b"7" * 40 + MOVE),
    "binding-cut-short": seed(b"4$0000000000"),
}
for split in range(1, len(MOVE)):
    seeds[f"move-split-{split}"] = seed(MOVE, split)
seeds["move-byte-by-byte"] = seed(MOVE, *([1] * 10))

lines = {
    "token": b"token " + b"7" * 40,
    "secret": b"secret 0123456789abcdef0123456789abcdef",
    "challenge": b"challenge 00ff00ff00ff00ff00ff00ff00ff00ff",
    "taken": b"taken 1234",
    "resumed": b"resumed",
    "game": b"game 30",
    "proof": b"proof 9a9a9a9a",
    "sent": b"sent",
    "ack": b"ack 0",
    "bye": b"bye",
    "empty-argument": b"token ",
    "word-alone": b"token",
    "bare-word-with-argument": b"resumed 1",
    "argument-with-spaces": b"proof a b ",
    "number-too-large": b"taken 18446744073709551616",
    "high-bytes": b"secret \x00\xff\x80",
    "nothing": b"",
}


def write(target, corpus):
    folder = here / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        if not old.name.startswith("regression-"):
            old.unlink()
    for name, data in corpus.items():
        (folder / name).write_bytes(data)


for target in ("wire", "reception"):
    write(target, seeds)
write("channel_line", lines)
