# Reads every card of the files and folders named (a folder: its *.vcf
# files) with python3-vobject and prints one line per card: the file's
# name, TAB, UID, TAB, FN, in file-name order. Fails when a card lacks UID
# or FN, or a file of a folder holds more than one card.
import os
import sys

import vobject

files = []
for path in sys.argv[1:]:
    if os.path.isdir(path):
        files += [(n, os.path.join(path, n), True) for n in sorted(os.listdir(path)) if n.endswith('.vcf')]
    else:
        files.append((os.path.basename(path), path, False))
for name, path, single in files:
    cards = list(vobject.readComponents(open(path, 'rb').read().decode('utf-8'), validate=True))
    assert not single or len(cards) == 1, '%s holds %d cards' % (name, len(cards))
    for card in cards:
        assert 'uid' in card.contents, '%s: a card without UID' % name
        assert 'fn' in card.contents, '%s: a card without FN' % name
        print('%s\t%s\t%s' % (name, card.uid.value, card.fn.value))
