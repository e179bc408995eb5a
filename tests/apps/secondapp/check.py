"""Checks from outside what scripts/first-app.sh --second made in DIR: both tables and the rows
typed as the user by python3-dbf, the catalogue's modules, each order's items' browse (dumped by
run.sh: only that order's items), the report's ORDERS.PDF by pdftotext (each item's computed
amount, each order's total, the grand total, the heading cut at whole characters).

    check.py DIR EDITION
"""
import importlib.util
import os
import re
import subprocess
import sys

import dbf

found = importlib.util.spec_from_file_location(
    "firstapp", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "firstapp", "check.py"))
firstapp = importlib.util.module_from_spec(found)
found.loader.exec_module(firstapp)

ORDERS = [("A001", "王小明", "2024-01-15"), ("B002", "陳大華", "2024-02-03")]
ITEMS = [("A001", "筆記本", 2, 35.0), ("A001", "原子筆", 10, 8.5),
         ("B002", "資料夾", 5, 12.0), ("B002", "膠水", 3, 20.25)]


def rows(folder, name, want, faults):
    table = dbf.Table(os.path.join(folder, name + ".DBF"), codepage="cp950")
    table.open()
    if table.structure() != want:
        faults.append("%s.DBF fields %s, not %s" % (name, table.structure(), want))
    got = [tuple(v.strip() if isinstance(v, str) else v.isoformat() if hasattr(v, "isoformat") else v
                 for v in r) for r in table if not dbf.is_deleted(r)]
    table.close()
    return got


def browsed(folder, order):
    """The rows of the items' browse in its dump: the lines under its heading."""
    text = open(os.path.join(folder, "items-%s.txt" % order), encoding="utf-8").read().split("\n")
    at = next((i for i, l in enumerate(text) if l.startswith("品名")), None)
    if at is None:
        return None
    out = []
    for l in text[at + 1:]:
        if not l.strip() or l.startswith("=="):
            break
        out.append(re.sub(r"\s+", " ", l.strip()))
    return out


def main():
    folder, edition = sys.argv[1], sys.argv[2].upper()
    faults = []
    got = rows(folder, "ORDERS", ["ordno C(6)", "custname C(20)", "odate D"], faults)
    if got != ORDERS:
        faults.append("ORDERS.DBF holds %s, not %s" % (got, ORDERS))
    got = rows(folder, "ITEMS", ["ordno C(6)", "product C(20)", "qty N(5,0)", "price N(8,2)"], faults)
    if got != ITEMS:
        faults.append("ITEMS.DBF holds %s, not %s" % (got, ITEMS))
    for name in ("ORDERS", "ITEMS"):
        if not os.path.exists(os.path.join(folder, name + "." + edition)):
            faults.append("no index %s.%s" % (name, edition))
    keys = firstapp.modules(os.path.join(folder, "SYSTEM.DBF"))
    for key in ("DBF.ORDERS", "DBF.ITEMS", "SCR.ORDERS", "TAB.ITEMS", "REP.ORDERS", "INT.SYSVAR", "INT.MAIN"):
        if key not in keys:
            faults.append("the catalogue has no " + key)
    # each order's items' browse shows its items, and no other order's
    for order in ("A001", "B002"):
        want = ["%s %d %.2f" % (p, q, u) for o, p, q, u in ITEMS if o == order]
        shown = browsed(folder, order)
        if shown != want:
            faults.append("the items' browse of %s shows %s, not %s" % (order, shown, want))
    pdf = os.path.join(folder, "ORDERS.PDF")
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout \
        if os.path.exists(pdf) else ""
    lines = [re.sub(r"\s+", " ", l.strip()) for l in text.splitlines() if l.strip()]
    want = ["訂單號 品名 數量 單價 金額",   # 訂單號碼 over 6 columns: cut at a whole character
            "A001 筆記本 2 35.00 70.00", "原子筆 10 8.50 85.00", "小計 155.00",
            "B002 資料夾 5 12.00 60.00", "膠水 3 20.25 60.75", "小計 120.75", "總計 275.75"]
    for line in want:
        if line not in lines:
            faults.append("ORDERS.PDF has no line '%s' (it reads %s)" % (line, lines))
    if "\ufffd" in text:
        faults.append("ORDERS.PDF has a broken character: %s" % lines)
    return firstapp.verdict(folder, faults)


if __name__ == "__main__":
    sys.exit(main())
