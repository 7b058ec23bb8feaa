#!/usr/bin/python3
# Writes openpyxl_workbook.xlsx: a workbook from an independent writer for the reader tests.
# Run with Debian's python3 (python3-openpyxl): /usr/bin/python3 make_openpyxl_workbook.py
# An optional argument names another file to write (the tests write a fresh copy).
import datetime
import os
import sys

from openpyxl import Workbook
from openpyxl.styles import PatternFill

book = Workbook()
data = book.active
data.title = "Data"
rows = [
    ("Name", "Value"),
    ("  spaced \t text ", 1.5),
    ("int", 42),
    ("bool", True),
    ("date", datetime.datetime(2024, 1, 15)),
    ("big", 1e20),
    ("sum", 0.1 + 0.2),
    ("negative", -0.25),
]
for offset, (name, value) in enumerate(rows):
    data.cell(row=3 + offset, column=3, value=name)
    data.cell(row=3 + offset, column=4, value=value)
# Formatted but empty cells beyond the data.
data["F12"].fill = PatternFill("solid", fgColor="FFFF00")
data["C14"].fill = PatternFill("solid", fgColor="FFFF00")

book.create_sheet("Empty")
second = book.create_sheet("Zweite Tabelle")
second["A1"] = "x"
second["B2"] = "\u00e4\u20ac"
hidden = book.create_sheet("Hidden")
hidden.sheet_state = "hidden"
hidden["A1"] = "h"

default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "openpyxl_workbook.xlsx")
book.save(sys.argv[1] if len(sys.argv) > 1 else default)
