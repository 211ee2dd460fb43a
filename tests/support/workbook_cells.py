#!/usr/bin/python3
# Prints every sheet of a workbook as a spreadsheet program reads it, with openpyxl: "== NAME" and
# then one line per row, its cells separated by TABs; a number as Python writes it (repr), a
# text as it is, an empty cell as nothing.
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
out = []
for sheet in book.worksheets:
    out.append("== " + sheet.title)
    for row in sheet.iter_rows(values_only=True):
        out.append("\t".join("" if v is None else repr(v) if isinstance(v, (int, float)) else str(v) for v in row))
sys.stdout.write("\n".join(out) + "\n")
