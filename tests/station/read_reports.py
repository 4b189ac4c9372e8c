#!/usr/bin/env python3
"""Reads a station's reports with Python's own CSV and XML parsers and prints
them as one JSON object, for the tests to check field by field:
{"csv": [[field, ...], ...], "csv_crlf": bool, "xml": [suite, ...]}."""
import csv
import json
import sys
import xml.etree.ElementTree as ET

csv_path, xml_path = sys.argv[1], sys.argv[2]
with open(csv_path, newline="", encoding="utf-8") as f:
    raw = f.read()
rows = list(csv.reader(raw.splitlines(keepends=True)))
suites = []
root = ET.parse(xml_path).getroot()
assert root.tag == "testsuites", root.tag
for suite in root.findall("testsuite"):
    cases = []
    for case in suite.findall("testcase"):
        entry = {"name": case.get("name"), "classname": case.get("classname"), "time": case.get("time")}
        for tag in ("failure", "error", "skipped"):
            e = case.find(tag)
            if e is not None:
                entry[tag] = e.get("message")
                entry[tag + "_text"] = e.text or ""
        cases.append(entry)
    props = {p.get("name"): p.get("value") for p in suite.iter("property")}
    suites.append({"attrs": dict(suite.attrib), "properties": props, "cases": cases})
print(json.dumps({"csv": rows, "csv_crlf": "\r\n" in raw, "xml": suites}))
