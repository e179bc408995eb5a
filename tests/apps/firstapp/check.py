"""Checks from outside what scripts/first-app.sh made in DIR: the table and the customers
entered through the form by python3-dbf, its index file, the catalogue's module keys read from
SYSTEM.DBF's own bytes, the report's CUST.PDF by pdftotext (the captions' heading, each
customer's line: code, name, amount with its decimals, date).

    check.py DIR EDITION
"""
import os
import re
import struct
import subprocess
import sys

import dbf


def modules(path):
    """The MODULE values of the catalogue's records (deleted ones left out)."""
    data = open(path, "rb").read()
    count, header, width = struct.unpack_from("<IHH", data, 4)
    at, offset, found = 32, 1, None
    while data[at] != 0x0D:
        name = data[at:at + 11].split(b"\0")[0].decode("ascii")
        length = data[at + 16]
        if name == "MODULE":
            found = (offset, length)
        offset += length
        at += 32
    keys = set()
    for i in range(count):
        rec = data[header + i * width:header + (i + 1) * width]
        if rec[:1] != b"*":
            keys.add(rec[found[0]:found[0] + found[1]].decode("big5").strip())
    return keys


def verdict(folder, faults):
    """Prints the faults (an ERROR.LOG in the folder is one); the exit code."""
    if os.path.exists(os.path.join(folder, "ERROR.LOG")):
        faults.append("ERROR.LOG was written")
    for f in faults:
        print(f)
    return 1 if faults else 0


def main():
    folder, edition = sys.argv[1], sys.argv[2].upper()
    faults = []
    table = dbf.Table(os.path.join(folder, "CUST.DBF"))
    table.open()
    want = ["code C(6)", "name C(20)", "amount N(10,2)", "since D"]
    if table.structure() != want:
        faults.append("CUST.DBF fields %s, not %s" % (table.structure(), want))
    table.close()
    # the customers entered through the form, as the user typed them
    table = dbf.Table(os.path.join(folder, "CUST.DBF"), codepage="cp950")
    table.open()
    got = [(r.code.strip(), r.name.strip(), r.amount, r.since.isoformat() if r.since else None)
           for r in table if not dbf.is_deleted(r)]
    table.close()
    customers = [("A001", "王小明", 1234.5, "2024-01-15"), ("B002", "陳大華", 500.0, "2023-06-30"),
                 ("C003", "林美玲", 78.25, "2022-12-01")]
    if got != customers:
        faults.append("CUST.DBF holds %s, not %s" % (got, customers))
    if not os.path.exists(os.path.join(folder, "CUST." + edition)):
        faults.append("no index CUST." + edition)
    keys = modules(os.path.join(folder, "SYSTEM.DBF"))
    for key in ("DBF.CUST", "SCR.CUST", "TAB.CUST", "REP.CUST", "INT.SYSVAR", "INT.MAIN"):
        if key not in keys:
            faults.append("the catalogue has no " + key)
    pdf = os.path.join(folder, "CUST.PDF")
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout \
        if os.path.exists(pdf) else ""
    lines = [re.sub(r"\s+", " ", l.strip()) for l in text.splitlines()]
    if "代碼 名稱 金額 日期" not in lines:   # the heading: the fields' captions
        faults.append("CUST.PDF has no heading of the captions (it reads %s)" % lines)
    for code, name, amount, since in customers:
        y, m, d = since.split("-")
        line = "%s %s %.2f %s/%s/%s" % (code, name, amount, m, d, y[2:])
        if line not in lines:
            faults.append("CUST.PDF has no line '%s' (it reads %s)" % (line, lines))
    return verdict(folder, faults)


if __name__ == "__main__":
    sys.exit(main())
