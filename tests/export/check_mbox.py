#!/usr/bin/env python3
"""pelto-export's mbox and text output read back with Python's own mail
modules and compared with what pelto-logdump says of the same logs.

usage: check_mbox.py PELTO_EXPORT PELTO_LOGDUMP TEST_DATA_DIR
"""
import email.header
import email.policy
import email.utils
import mailbox
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

EXPORT, LOGDUMP, DATA = sys.argv[1:4]


def run(*args, **kw):
    return subprocess.run([EXPORT, *args], capture_output=True, **kw)


def cp932_text(b):
    """CP932 bytes as the program decodes them: a byte that is not CP932
    becomes U+F700 + byte, a stray LF too (it cannot stay inside a line)."""
    out, i = [], 0
    while i < len(b):
        c = b[i]
        if c == 0x0A or c == 0:
            out.append(chr(0xF700 + c))
            i += 1
            continue
        size = 2 if (0x81 <= c <= 0x9F or 0xE0 <= c <= 0xFC) and i + 1 < len(b) else 1
        try:
            out.append(b[i:i + size].decode("cp932"))
            i += size
        except UnicodeDecodeError:
            out.append(chr(0xF700 + c))
            i += 1
    return "".join(out)


def unescape(field):
    return re.sub(rb"%([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), field)


def dump(log):
    """pelto-logdump's records: messages (board, index, fields), their text
    lines and the tree (board, item, level, number)."""
    out = subprocess.run([LOGDUMP, "--text", log], capture_output=True, check=True).stdout
    messes, texts, trees, board = [], {}, [], None
    for line in out.split(b"\n"):
        f = [unescape(x) for x in line.split(b"\t")]
        if f[0] == b"board":
            board = int(f[1])
        elif f[0] == b"mess":
            messes.append(dict(board=board, index=int(f[1]), no=int(f[2]), res=int(f[3]), first=int(f[4]),
                               id=f[6].decode(), handle=f[7], title=f[8]))
        elif f[0] == b"text":
            texts.setdefault((int(f[1]), int(f[2])), []).append(f[3])
        elif f[0] == b"tree":
            trees.append((int(f[1]), int(f[2]), int(f[3]), int(f[4])))
    return messes, texts, trees


def mboxrd_body(msg):
    """The body lines with the mboxrd quoting taken off."""
    body = msg.get_payload(decode=True).decode("utf-8")
    lines = body.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [l[1:] if re.match(r">+From ", l) else l for l in lines]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def messages(path):
    box = mailbox.mbox(path, create=False)
    try:
        return list(box)
    finally:
        box.close()


def header_text(value):
    return str(email.header.make_header(email.header.decode_header(value)))


def crlf_log(lines):
    return b"".join(l + b"\r\n" for l in lines)


def j(s):
    return s.encode("cp932")


class Export(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def export(self, log, *args):
        out = os.path.join(self.dir, "out.mbox")
        r = run("--net", "demo", *args, "-o", out, log)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out, r

    def write_log(self, name, lines):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(crlf_log(lines))
        return path

    def test_sample_logs_read_back_with_headers_threads_and_bodies(self):
        for name in ("sample.log", "sample2.log"):
            with self.subTest(name):
                log = os.path.join(DATA, name)
                messes, texts, trees = dump(log)
                out, r = self.export(log)
                box = messages(out)
                mails = [m for m in box if "X-Pelto-Part" not in m]
                parts = [m["X-Pelto-Part"] for m in box if "X-Pelto-Part" in m]
                # A message the log holds twice (read again: the same header
                # block in the same board) is written once, where it comes first.
                in_order, seen = [], set()
                for m in sorted(messes, key=lambda m: m["first"]):
                    key = (m["board"], tuple(texts[(m["board"], m["index"])][:3]))
                    if key not in seen:
                        seen.add(key)
                        in_order.append(m)
                repeated = len(messes) - len(in_order)
                self.assertEqual(repeated, 1 if name == "sample.log" else 0)
                self.assertEqual(len(mails), len(in_order))
                if repeated:
                    self.assertIn(b"1 message the log holds more than once written once", r.stderr)
                else:
                    self.assertNotIn(b"more than once", r.stderr)
                by_key = {}
                for m, msg in zip(in_order, mails):
                    self.assertEqual(email.utils.parseaddr(msg["From"])[1], m["id"] + "@demo.invalid")
                    self.assertEqual(header_text(msg["Subject"]), cp932_text(m["title"]).strip(" "))
                    self.assertEqual(header_text(msg["From"]).split(" <")[0].strip('"'),
                                     cp932_text(m["handle"]).strip(" "))
                    self.assertEqual(int(msg["X-Pelto-Board"].split()[0]), m["board"])
                    self.assertIsNotNone(email.utils.parsedate_to_datetime(msg["Date"]))
                    self.assertEqual(msg["Date"][-5:], "+0900")
                    self.assertEqual(msg.get_content_charset(), "utf-8")
                    self.assertEqual(mboxrd_body(msg), [cp932_text(l) for l in texts[(m["board"], m["index"])]])
                    if m["board"] == 0:
                        self.assertTrue(msg["To"].endswith("@demo.invalid>"))
                    by_key[(m["board"], m["no"])] = msg
                # Threads: each item's parent is the item before it one level up.
                ids = {msg["Message-ID"] for msg in mails}
                path = {}
                for board, item, level, no in trees:
                    msg = by_key[(board, no)]
                    path[level] = msg["Message-ID"]
                    if level == 0:
                        self.assertIsNone(msg["In-Reply-To"])
                        self.assertIsNone(msg["References"])
                    else:
                        self.assertEqual(msg["In-Reply-To"], path[level - 1])
                        self.assertEqual(msg["References"].split(), [path[k] for k in range(level)])
                        self.assertIn(msg["In-Reply-To"], ids)
                # A message the log holds twice (read again) keeps one ID;
                # different messages never share one.
                headers = {}
                for msg in mails:
                    headers.setdefault(msg["Message-ID"], set()).add(mboxrd_body(msg)[0])
                self.assertTrue(all(len(h) == 1 for h in headers.values()))
                self.assertEqual(parts, ["freepost", "filenews"] if name == "sample.log" else [])

    def test_from_lines_in_bodies_round_trip(self):
        body = ["From the start of a line", ">From already quoted", ">>From twice", "From"]
        log = self.write_log("from.log", [
            b"Message  #  10  95/12/11 08:17  from: PXA00001 a",
            b" Section 4: x", j("表題 From lines"), *map(j, body), b"",
            b"Message  #  11  95/12/11 08:18  from: PXA00002 b",
            b" Section 4: x", j("表題 next"), b"From here too", b"", b"MAIN >"])
        out, _ = self.export(log)
        raw = read(out)
        self.assertIn(b"\n>From the start", raw)
        self.assertIn(b"\n>>From already quoted", raw)
        self.assertIn(b"\n>>>From twice", raw)
        box = messages(out)
        self.assertEqual(len(box), 2)
        self.assertEqual(mboxrd_body(box[0])[3:], body)
        self.assertEqual(mboxrd_body(box[1])[3:], ["From here too"])

    def test_two_exports_are_identical_and_ids_stable_across_logs(self):
        log = os.path.join(DATA, "sample.log")
        first, _ = self.export(log)
        a = read(first)
        second, _ = self.export(log)
        self.assertEqual(a, read(second))
        # A later log that holds the same message (after others) gives it
        # the same Message-ID.
        mess = [b"Message  # 231  95/12/03 21:51  from: PXE01111 x", b" Section 12: p", j("表題 t"), b"body", b""]
        early = self.write_log("early.log", mess + [b"MAIN >"])
        later = self.write_log("later.log", [
            b"Message  # 230  95/12/03 21:50  from: PXE01112 y", b" Section 12: p", j("表題 u"), b"",
            j("Private Message  95/12/03 10:05  from: PXC00777 z  to: PXA01234"), b"-", j("表題 m"), b"",
        ] + mess + [b"MAIN >"])
        ids = []
        for log in (early, later):
            out, _ = self.export(log)
            ids.append({m["Message-ID"] for m in messages(out)})
        self.assertIn("<m231.b12.199512032151@demo.invalid>", ids[0])
        self.assertTrue(ids[0] <= ids[1])

    def test_undecodable_bytes_kept_visible_and_counted(self):
        log = self.write_log("bad.log", [
            b"Message  #   1  95/12/11 08:17  from: PXA00001 a", b" Section 4: x",
            b"\x95\x5c\x91\xe8 a\nX-Injected: 1",  # a title with an LF byte
            b"ok \x81 cut \x82\x7f \xef", b"", b"MAIN >"])
        out, r = self.export(log)
        # 0x81 before a blank, 0x82 before 0x7F, a lone lead byte at the end,
        # and the LF byte of the title line
        self.assertIn(b"4 bytes are not CP932", r.stderr)
        msg = messages(out)[0]
        self.assertIsNone(msg["X-Injected"])
        self.assertEqual(header_text(msg["Subject"]), "a\nX-Injected: 1")
        self.assertEqual(mboxrd_body(msg)[3], "ok \uf781 cut \uf782\x7f \uf7ef")
        self.assertEqual(mboxrd_body(msg)[2], "表題 a\uf70aX-Injected: 1")

    def test_long_subjects_fold_into_whole_encoded_words(self):
        title = "長い題名" * 18 + "end"
        log = self.write_log("long.log", [
            b"Message  #   1  95/12/11 08:17  from: PXA00001 a", b" Section 4: x", j("表題 " + title), b"", b"MAIN >"])
        out, _ = self.export(log)
        raw = read(out).decode()
        subject = re.search(r"^Subject: (.*(?:\n .*)*)", raw, re.M).group(1)
        words = re.findall(r"=\?UTF-8\?B\?[^?]*\?=", subject)
        self.assertGreater(len(words), 1)
        for w in words:
            self.assertLessEqual(len(w), 75)
            email.header.decode_header(w)[0][0].decode("utf-8")  # each word whole
        # the title as the index holds it: cut at 80 bytes
        self.assertEqual(header_text(messages(out)[0]["Subject"]), j(title)[:80].decode("cp932"))

    def test_text_export_line_ends_and_separators(self):
        log = os.path.join(DATA, "sample2.log")
        messes, texts, _ = dump(log)
        for args, eol in (((), b"\n"), (("--crlf",), b"\r\n")):
            with self.subTest(eol=eol):
                out, _ = self.export(log, "--text", *args)
                raw = read(out)
                self.assertTrue(raw.endswith(eol))
                if eol == b"\n":
                    self.assertNotIn(b"\r", raw)
                items = raw.decode("utf-8").split("=" * 72 + eol.decode())
                self.assertEqual(len(items), len(messes))
                first = sorted(messes, key=lambda m: m["first"])[0]
                self.assertEqual(items[0], "".join(cp932_text(l) + eol.decode()
                                                   for l in texts[(first["board"], first["index"])]))

    def test_board_selection(self):
        log = os.path.join(DATA, "sample.log")
        messes, _, _ = dump(log)
        out, _ = self.export(log, "--board", "12", "--board", "0")
        box = messages(out)
        self.assertEqual(len(box), sum(1 for m in messes if m["board"] in (0, 12)))
        self.assertEqual({m["X-Pelto-Board"].split()[0] for m in box}, {"0", "12"})

    def test_failures_leave_nothing_under_the_name(self):
        log = os.path.join(DATA, "sample.log")
        # The output name is a directory.
        target = os.path.join(self.dir, "adir")
        os.mkdir(target)
        r = run("-o", target, log)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"pelto-export: ", r.stderr)
        self.assertEqual(os.listdir(self.dir), ["adir"])
        self.assertEqual(os.listdir(target), [])
        # The disk fills up: the old file stays whole, no temporary file stays.
        out = os.path.join(self.dir, "old.mbox")
        with open(out, "wb") as f:
            f.write(b"old")

        def small_files():
            import resource
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))

        r = run("-o", out, log, preexec_fn=small_files)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"old.mbox", r.stderr)
        self.assertEqual(read(out), b"old")
        self.assertEqual(sorted(os.listdir(self.dir)), ["adir", "old.mbox"])
        # A log that does not exist, and wrong usage.
        self.assertEqual(run("-o", out, os.path.join(self.dir, "none.log")).returncode, 1)
        self.assertEqual(run("--board", "x", log).returncode, 2)
        self.assertEqual(run().returncode, 2)

    def test_help(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"usage: pelto-export", r.stdout)

    def test_command_line(self):
        log = os.path.join(DATA, "sample.log")
        whole = run("--net", "demo", log).stdout
        self.assertGreater(len(whole), 4000)
        # --opt=value, -o - and options after LOGFILE give the same export.
        self.assertEqual(run("--net=demo", "-o", "-", log).stdout, whole)
        self.assertEqual(run(log, "--net", "demo", "-o-").stdout, whole)
        boards = run("--board=12", log).stdout
        self.assertEqual(boards, run("--board", "12", log).stdout)
        self.assertIn(b"X-Pelto-Board: 12 ", boards)
        self.assertNotIn(b"X-Pelto-Board: 3 ", boards)
        # --version: the version text the other programs show.
        with open(os.path.join(os.path.dirname(DATA), "..", "src", "text", "version.h")) as f:
            version = re.search(r'kVersionText\[\] = "([^"]+)"', f.read()).group(1)
        r = run("--version")
        self.assertEqual((r.returncode, r.stdout), (0, b"pelto-export " + version.encode() + b"\n"))
        # "--" ends the options: a log whose name begins with "-".
        dashed = os.path.join(self.dir, "-x.log")
        with open(dashed, "wb") as f:
            f.write(read(log))
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.dir)
        self.assertEqual(run("--net", "demo", "--", "-x.log").stdout, whole)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "-")))
        # Wrong usage: status 2, the reason on standard error, nothing written.
        for args, why in ((("--bogus", log), b"unknown option --bogus"), (("-x", log), b"unknown option -x"),
                          (("--text=1", log), b"--text takes no value"), ((log, "-o"), b"-o needs a value"),
                          (("--board",), b"--board needs a value"), ((log, log), b"only one LOGFILE")):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertIn(why, r.stderr)
                self.assertEqual(r.stdout, b"")

    def test_standard_output_by_name(self):
        log = os.path.join(DATA, "sample.log")
        whole = run("--net", "demo", log).stdout
        # A name for standard output as /dev/stdout is (a link of our own,
        # so that a fault replaces nothing of the system's), into a pipe and
        # into a file opened for appending: written through standard output;
        # the file stays, after its old text.
        stdout = os.path.join(self.dir, "stdout")
        os.symlink("/proc/self/fd/1", stdout)
        self.assertEqual(run("--net", "demo", "-o", stdout, log).stdout, whole)
        out = os.path.join(self.dir, "appended.mbox")
        with open(out, "wb") as f:
            f.write(b"old\n")
        os.chmod(out, 0o640)
        ino = os.stat(out).st_ino
        with open(out, "ab") as f:
            r = subprocess.run([EXPORT, "--net", "demo", "-o", stdout, log], stdout=f, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(out), b"old\n" + whole)
        self.assertEqual((os.stat(out).st_ino, os.stat(out).st_mode & 0o777), (ino, 0o640))
        self.assertTrue(os.path.islink(stdout))
        # A named pipe with its reader: written to, still a pipe.
        fifo = os.path.join(self.dir, "pipe")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        r = run("--net", "demo", "-o", fifo, log)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(reader.communicate()[0], whole)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
