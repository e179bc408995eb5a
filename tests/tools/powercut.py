#!/usr/bin/python3
"""Power-cut simulation: powercut.py CUTRUN CUTREC [ROUNDS] [CUTS]

For each edition (CDX, MDX, MTX) and use (exclusive, shared, a shared batch under FLOCK with
COMMIT; each also with "plain-" before it, on a table without an index; and three shared
stations at once changing the same records, one of them killed part-way): cutrun prepares a
table, then works on it under the cutrec preload library, which logs every write, truncation,
creation, sync, rename and removal in the folder. From the log the folder is rebuilt as a power
cut after a chosen line can leave it: each file as its last sync left it plus a prefix of its
later writes (none, all, or a random number of them), or, as a disk may keep any part of what
was not synced, with each 512-byte sector of the file as the sync left it or as any later write
left it, sector by sector, and the file's length as any of those writes left it (a kept sector
past that length is lost, a sector within it never written reads as zeros); the folder's names
as its last sync left them plus a prefix of the later creations, renames and removals. cutrun
then opens each rebuilt folder once, as after a restart (another boot id; the intent repair
runs), and checks every index against its table and SEEKs every key; python3-dbf reads every
table and memo text; and every change before the last durable point (COMMIT, UNLOCK) the log
shows must be there (for the stations: each record's last change given back, or one begun
after it, never a dead station's change that another station's later one replaced). Exit code
0 when every cut holds. KST_CUTUSES names the uses to run (comma-separated; default all seven)."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

import dbf

CUTRUN, CUTREC = sys.argv[1], sys.argv[2]
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 6
CUTS = int(sys.argv[4]) if len(sys.argv) > 4 else 250
SECTOR = 512
MODES = ("synced", "all", "prefix", "sectors", "sectors", "sectors")
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0")


def readfolder(d):
    out = {}
    for n in os.listdir(d):
        p = os.path.join(d, n)
        if os.path.isfile(p):
            with open(p, "rb") as f:
                out[n] = f.read()
    return out


def parse(log):
    events = []
    with open(log) as f:
        for line in f:
            p = line.rstrip("\n").split(" ")
            if p[0] == "W":
                events.append(("W", p[1], int(p[2]), bytes.fromhex(p[3])))
            elif p[0] == "T":
                events.append(("T", p[1], int(p[2])))
            elif p[0] in ("N", "S", "U"):
                events.append((p[0], p[1]))
            elif p[0] == "R":
                events.append(("R", p[1], p[2]))
            elif p[0] == "D":
                events.append(("D",))
    return events


def apply(content, op):
    if op[0] == "W":
        _, off, data = op
        b = bytearray(content)
        if len(b) < off:
            b.extend(b"\0" * (off - len(b)))
        b[off:off + len(data)] = data
        return bytes(b)
    b = content[:op[1]]
    return b + b"\0" * (op[1] - len(b))


def sectors(b, ops, rnd):
    """The file a cut can leave of synced bytes b and the writes ops after them: each sector as
    the sync or any later write left it, the length as any of them left it."""
    cur = bytearray(b)
    versions = {}   # sector -> its bytes after each write that touched it
    lengths = [len(cur)]
    for op in ops:
        old = len(cur)
        if op[0] == "W":
            _, off, data = op
            if len(cur) < off + len(data):
                cur.extend(b"\0" * (off + len(data) - len(cur)))
            cur[off:off + len(data)] = data
            first, last = min(off, old) // SECTOR, (off + len(data) - 1) // SECTOR
        else:
            t = op[1]
            if t < old:
                del cur[t:]
            else:
                cur.extend(b"\0" * (t - old))
            first, last = min(t, old) // SECTOR, max(t, old, 1) // SECTOR
        for s in range(first, last + 1):
            versions.setdefault(s, []).append(bytes(cur[s * SECTOR:(s + 1) * SECTOR]))
        lengths.append(len(cur))
    length = rnd.choice(lengths)
    out = bytearray(b)
    out.extend(b"\0" * max(0, length + SECTOR - len(out)))
    for s, vs in versions.items():
        i = rnd.randint(-1, len(vs) - 1)
        if i >= 0:
            v = vs[i] + b"\0" * (SECTOR - len(vs[i]))
            if len(out) < (s + 1) * SECTOR:
                out.extend(b"\0" * ((s + 1) * SECTOR - len(out)))
            out[s * SECTOR:(s + 1) * SECTOR] = v
    return bytes(out[:length])


def cut(start, events, k, rnd, how):
    """The folder a cut after events[:k] can leave."""
    objs = {}      # object id -> [synced bytes, pending ops]
    durable = {}   # name -> object, as the last folder sync left it
    names = {}     # name -> object, as the program sees it
    pendingns = []
    for i, (n, b) in enumerate(start.items()):
        objs[i] = [b, []]
        durable[n] = names[n] = i
    nextid = len(objs)
    for e in events[:k]:
        if e[0] == "N":
            objs[nextid] = [b"", []]
            names[e[1]] = nextid
            pendingns.append(("link", e[1], nextid))
            nextid += 1
        elif e[0] in ("W", "T") and e[1] in names:
            objs[names[e[1]]][1].append(("W", e[2], e[3]) if e[0] == "W" else ("T", e[2]))
        elif e[0] == "S" and e[1] in names:
            o = objs[names[e[1]]]
            for op in o[1]:
                o[0] = apply(o[0], op)
            o[1] = []
        elif e[0] == "D":
            durable = dict(names)
            pendingns = []
        elif e[0] == "R" and e[1] in names:
            names[e[2]] = names.pop(e[1])
            pendingns.append(("rename", e[1], e[2]))
        elif e[0] == "U" and e[1] in names:
            names.pop(e[1])
            pendingns.append(("unlink", e[1]))

    def prefix(n):
        return 0 if how == "synced" else n if how == "all" else rnd.randint(0, n)

    folder = dict(durable)
    for op in pendingns[:prefix(len(pendingns))]:
        if op[0] == "link":
            folder[op[1]] = op[2]
        elif op[0] == "rename" and op[1] in folder:
            folder[op[2]] = folder.pop(op[1])
        elif op[0] == "unlink":
            folder.pop(op[1], None)
    out = {}
    for n, o in folder.items():
        b, ops = objs[o]
        if how == "sectors":
            out[n] = sectors(b, ops, rnd)
            continue
        for op in ops[:prefix(len(ops))]:
            b = apply(b, op)
        out[n] = b
    return out


def marks(events, k):
    """The records the last durable point before line k promised, and those after it."""
    models = []
    last = -1
    for i, e in enumerate(events):
        if e[0] == "W" and e[1] == "MARK":
            rows = [tuple(l.split("\t")) for l in e[3].decode().split("\n") if l]
            models.append(rows)
            if i < k:
                last = len(models) - 1
    return last, models


def holds(records, start, last, models):
    """'' when every record holds a value of the promised state or a later one."""
    allmodels = ([start] if last < 0 else []) + models[max(last, 0):]
    promised = start if last < 0 else models[last]
    wrong = []
    if len(records) < len(promised):
        wrong.append("records lost: %d of %d" % (len(records), len(promised)))
    for r, (name, note) in enumerate(records):
        fresh = r >= len(promised)
        okname = (fresh and name == "") or any(r < len(m) and m[r][0] == name for m in allmodels)
        oknote = (fresh and note == "") or any(r < len(m) and m[r][1] == note for m in allmodels)
        if not (okname and oknote):
            wrong.append("record %d holds %s/%s..." % (r + 1, name, note[:12]))
    return "; ".join(wrong)


def stationevents(events, k):
    """The stations' events before line k: (line, kind, station, record, name, note)."""
    out = []
    for i, e in enumerate(events[:k]):
        if e[0] == "W" and e[1] == "MARK":
            for l in e[3].decode().split("\n"):
                p = l.split("\t")
                if len(p) == 5 and p[0] in ("I", "D"):
                    out.append((i, p[0], int(p[1]), int(p[2]), p[3], p[4]))
    return out


def holdsstations(records, start, events, k):
    """'' when each record holds the change last promised of it (given back by its station's
    UNLOCK) or one a station began since; no record promised is lost. A dead station's change
    counts only until another station changed the record after it."""
    promised = {r + 1: v for r, v in enumerate(start)}
    promisedat = {}   # record -> the line its promised change began on
    begun = {}   # record -> [(line, station, value)] since its last promise
    began = {}   # (station, record) -> the line the station's last change of it began on
    for line, kind, st, r, name, note in stationevents(events, k):
        if kind == "I":
            begun.setdefault(r, []).append((line, st, (name, note)))
            began[(st, r)] = line
            continue
        # Changes of a record begin in the order its lock passes on; a station may write its
        # release's line after the next holder's whole change: that change stays the promise.
        since = began.get((st, r), line)
        if since < promisedat.get(r, -1):
            continue
        begun[r] = [b for b in begun.get(r, []) if b[0] > since]
        promised[r] = (name, note)
        promisedat[r] = since
    wrong = []
    need = max(promised) if promised else 0
    if len(records) < need:
        wrong.append("records lost: %d of %d" % (len(records), need))
    for i, got in enumerate(records):
        r = i + 1
        ok = [promised[r]] if r in promised else [("", "")]
        ok += [b[2] for b in begun.get(r, [])]
        # a change begun and not given back may have reached one field and not the other
        if got[0] not in [o[0] for o in ok] or got[1] not in [o[1] for o in ok]:
            wrong.append("record %d holds %s/%s..." % (r, got[0], got[1][:12]))
    return "; ".join(wrong)


def outside(folder):
    """python3-dbf reads every record and memo text: the records, or an error text."""
    try:
        t = dbf.Table(os.path.join(folder, "T.DBF"))
        t.open(dbf.READ_ONLY)
        rows = [(r.name.rstrip(), (r.note or "").rstrip("\x1a").rstrip()) for r in t]
        t.close()
        return rows
    except Exception as e:  # any failure to read is the finding
        return "python3-dbf: %s" % e


def simulate(edition, use, work, rnd):
    base = os.path.join(work, "%s-%s" % (edition, use))
    run = os.path.join(base, "run")
    os.makedirs(run)
    plain = use.startswith("plain-")
    suffix = "-plain" if plain else ""
    subprocess.run([CUTRUN, edition, "prepare" + suffix, run], check=True, env=ENV)
    start = readfolder(run)
    begin = outside(run)
    if isinstance(begin, str):
        raise SystemExit(begin)
    log = os.path.join(base, "log")
    env = dict(ENV, LD_PRELOAD=CUTREC, KST_CUTDIR=run, KST_CUTLOG=log)
    subprocess.run([CUTRUN, edition, use[len("plain-"):] if plain else use, run, str(ROUNDS)], check=True, env=env)
    events = parse(log)
    points = list(range(len(events) + 1))
    if len(points) > CUTS:
        points = sorted(rnd.sample(points, CUTS))
    cuts = []
    for i, k in enumerate(points):
        how = MODES[i % len(MODES)]
        d = os.path.join(base, "cut%04d" % i)
        os.makedirs(d)
        for n, b in cut(start, events, k, rnd, how).items():
            if n != "MARK":
                with open(os.path.join(d, n), "wb") as f:
                    f.write(b)
        cuts.append((d, k, how))
    res = subprocess.run([CUTRUN, edition, "check" + suffix] + [c[0] for c in cuts], env=ENV,
                         capture_output=True, text=True, errors="replace")
    found = {}

    def answers(out):
        for line in out.splitlines():
            p = line.split("\t")
            found[p[0]] = p[1:]
    answers(res.stdout)
    # A check that ended early answered none of the folders after the one it ended on: each
    # of those on its own.
    for d, k, how in cuts:
        if d not in found:
            one = subprocess.run([CUTRUN, edition, "check" + suffix, d], env=ENV, capture_output=True, text=True,
                                 errors="replace")
            answers(one.stdout)
            if d not in found:
                found[d] = ["the check ended (exit code %d): %s" % (one.returncode, one.stderr.strip()[-300:])]
    failures = 0
    for d, k, how in cuts:
        what = "%s %s cut after line %d of %d (%s)" % (edition, use, k, len(events), how)
        got = found[d]
        verdict, cells = got[0], got[1:]
        records = [(cells[i], cells[i + 1] if i + 1 < len(cells) else "") for i in range(0, len(cells), 2)]
        wrong = [] if verdict == "ok" else [verdict]
        if use == "stations":
            h = holdsstations(records, begin, events, k)
        else:
            last, models = marks(events, k)
            h = holds(records, begin, last, models)
        if h:
            wrong.append(h)
        rows = outside(d)
        if isinstance(rows, str):
            wrong.append(rows)
        elif [(n, t) for n, t in rows] != records:
            wrong.append("python3-dbf reads other records")
        if wrong:
            failures += 1
            print("FAIL %s: %s" % (what, "; ".join(wrong)))
        else:
            shutil.rmtree(d)
    print("%s %s: %d cuts over %d log lines, %d failed" % (edition, use, len(cuts), len(events), failures))
    return failures


def main():
    rnd = random.Random(int(os.environ.get("KST_CUTSEED", "20261216")))
    work = tempfile.mkdtemp(prefix="powercut")
    failures = 0
    try:
        uses = os.environ.get("KST_CUTUSES",
                              "exclusive,shared,batch,stations,plain-exclusive,plain-shared,plain-batch").split(",")
        for edition in ("CDX", "MDX", "MTX"):
            for use in uses:
                failures += simulate(edition, use, work, rnd)
    finally:
        if failures == 0:
            shutil.rmtree(work)
        else:
            print("cut folders kept in", work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
