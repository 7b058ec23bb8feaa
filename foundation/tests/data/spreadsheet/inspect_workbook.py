#!/usr/bin/python3
# Prints what an independent reader (openpyxl) sees in a workbook, as JSON: sheet names,
# cell values and formats, column widths, row heights and the picture anchors of the
# drawings. Used by the writer tests; run with Debian's python3 (python3-openpyxl).
import json
import posixpath
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

from openpyxl import load_workbook

XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def colour(fill):
    if fill is None or fill.fill_type != "solid":
        return None
    return fill.fgColor.rgb[-6:] if isinstance(fill.fgColor.rgb, str) else None


def cell_info(cell):
    return {
        "value": None if cell.value is None else str(cell.value),
        "bold": bool(cell.font.b),
        "wrap": bool(cell.alignment.wrap_text),
        "vertical": cell.alignment.vertical or "bottom",
        "horizontal": cell.alignment.horizontal or "general",
        "rotation": cell.alignment.textRotation or 0,
        "fill": colour(cell.fill),
        "border": [cell.border.left.style, cell.border.right.style,
                   cell.border.top.style, cell.border.bottom.style],
    }


def relationships(archive, part):
    folder, name = posixpath.split(part)
    rels = posixpath.join(folder, "_rels", name + ".rels")
    if rels not in archive.namelist():
        return {}
    root = ElementTree.fromstring(archive.read(rels))
    return {r.get("Id"): posixpath.normpath(posixpath.join(folder, r.get("Target")))
            for r in root.iter(REL + "Relationship")}


def pictures(archive, sheet_part):
    found = []
    for target in relationships(archive, sheet_part).values():
        if "/drawings/" not in target or not target.endswith(".xml"):
            continue
        root = ElementTree.fromstring(archive.read(target))
        for anchor in list(root):
            start = anchor.find(XDR + "from")
            ext = anchor.find(XDR + "ext")
            if ext is None:
                ext = anchor.find(".//" + A + "ext")
            found.append({
                "col": int(start.find(XDR + "col").text),
                "row": int(start.find(XDR + "row").text),
                "col_offset": int(start.find(XDR + "colOff").text),
                "row_offset": int(start.find(XDR + "rowOff").text),
                "cx": int(ext.get("cx")),
                "cy": int(ext.get("cy")),
            })
    return found


def main(path):
    book = load_workbook(path)
    archive = zipfile.ZipFile(path)
    workbook_rels = relationships(archive, "xl/workbook.xml")
    workbook = ElementTree.fromstring(archive.read("xl/workbook.xml"))
    parts = [workbook_rels[s.get("{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id")]
             for s in workbook.iter("{http://schemas.openxmlformats.org/spreadsheetml/2006/main}sheet")]
    sheets = []
    for sheet, part in zip(book.worksheets, parts):
        cells = {}
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None or cell.has_style:
                    cells[cell.coordinate] = cell_info(cell)
        columns = [{"min": d.min, "max": d.max, "width": d.width}
                   for d in sheet.column_dimensions.values() if d.customWidth]
        rows = {str(k): d.height for k, d in sheet.row_dimensions.items() if d.height is not None}
        sheets.append({"name": sheet.title, "cells": cells, "columns": columns, "rows": rows,
                       "pictures": pictures(archive, part)})
    json.dump({"sheets": sheets}, sys.stdout)


main(sys.argv[1])
