#!/usr/bin/env python3
"""Fills vorqen_de.ts from de_texts.py and lists the source texts still without German.

Run after `cmake --build <dir> --target vrq_ui_lupdate`; exits 1 when a text is missing."""
import os
import sys
import xml.etree.ElementTree as ET

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from de_texts import DE  # noqa: E402

path = os.path.join(here, 'vorqen_de.ts')
tree = ET.parse(path)
missing = []
changed = False
for message in tree.getroot().iter('message'):
    source = message.find('source').text or ''
    translation = message.find('translation')
    if translation.get('type') == 'obsolete' or translation.get('type') == 'vanished':
        continue
    if source in DE:
        if translation.text != DE[source] or 'type' in translation.attrib:
            changed = True
        translation.text = DE[source]
        translation.attrib.pop('type', None)
    elif translation.get('type') == 'unfinished' or not (translation.text or '').strip():
        missing.append(source)
if changed:
    with open(path, 'wb') as f:
        f.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        tree.write(f, encoding='utf-8', xml_declaration=False)
        f.write(b'\n')
for m in missing:
    print('missing:', repr(m))
sys.exit(1 if missing else 0)
