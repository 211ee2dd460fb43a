#!/usr/bin/python3
# Writes a workbook bomb for the saved-run reader's seed corpus: a valid run of one sample whose
# xl/sharedStrings.xml inflates to 48 MiB from some 48 KiB, as one string far past what a cell
# holds. A reader that takes a part whole, or trusts its stated size, fills its memory with it.
#   fuzz/make_workbook_bomb.py fuzz/corpus/fuzz_saved_run/shared-strings-bomb.xlsx
import sys
import zipfile

HEAD = ('<worksheet><sheetData><row r="1">'
        '<c t="inlineStr"><is><t>#</t></is></c><c t="inlineStr"><is><t>Dec</t></is></c>'
        '<c t="inlineStr"><is><t>Hex</t></is></c><c t="inlineStr"><is><t>Time (s)</t></is></c></row>')
ROW = '<row r="2"><c><v>1</v></c><c><v>1</v></c><c t="s"><v>0</v></c><c><v>0.5</v></c></row>'

with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as book:
    book.writestr('xl/workbook.xml',
                  '<workbook xmlns:r="r"><sheets><sheet name="AD 0" sheetId="1" r:id="rId1"/></sheets></workbook>')
    book.writestr('xl/_rels/workbook.xml.rels',
                  '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>')
    book.writestr('xl/worksheets/sheet1.xml', HEAD + ROW + '</sheetData></worksheet>')
    with book.open('xl/sharedStrings.xml', 'w') as strings:
        strings.write(b'<sst><si><t>01</t></si><si><t>')
        block = b'A' * (1 << 20)
        for _ in range(48):
            strings.write(block)
        strings.write(b'</t></si></sst>')
