# Reads vCards with python3-vobject and prints, per card, one line per
# property as JSON: [name, params, value]. Checks the lines' form first:
# CR LF ends, at most 75 octets, no UTF-8 sequence cut by a fold.
import sys

import vobject

data = open(sys.argv[1], 'rb').read()
lines = data.split(b'\r\n')
assert lines[-1] == b'', 'no CR LF at the end'
for line in lines[:-1]:
    assert b'\n' not in line and b'\r' not in line, 'bare line end'
    assert len(line) <= 75, 'line longer than 75 octets: %r' % line
    line.decode('utf-8')  # a fold inside a sequence fails here
# One line per property: NAME, TAB, the parameters (NAME=v,v sorted, joined
# with ';'), TAB, the value (parts of N, ADR, ORG joined with '|'; line
# breaks as \n). A line "END" after each card.
def text(v):
    if isinstance(v, list):
        return '|'.join(text(x) for x in v)
    return str(v).replace('\n', '\\n')

out = []
for card in vobject.readComponents(data.decode('utf-8'), validate=True):
    for child in card.getChildren():
        value = child.value
        if child.name == 'N':
            value = [value.family, value.given, value.additional, value.prefix, value.suffix]
        elif child.name == 'ADR':
            value = [value.box, value.extended, value.street, value.city, value.region, value.code, value.country]
        params = ';'.join('%s=%s' % (k, ','.join(v)) for k, v in sorted(child.params.items()))
        out.append('%s\t%s\t%s' % (child.name, params, text(value)))
    out.append('END')
sys.stdout.write('\n'.join(out) + '\n')
