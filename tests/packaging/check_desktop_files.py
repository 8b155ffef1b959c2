#!/usr/bin/env python3
"""The desktop's view of the installed program, checked with the desktop's own tools.

Usage: check_desktop_files.py DESKTOP_ENTRY METAINFO MIME_XML WORK_FOLDER

- desktop-file-validate and appstreamcli (without network) accept the entry and the description;
- every type the entry claims is known to shared-mime-info once the program's own file types are
  added (a misspelt type would never offer the program in "Open with");
- with the program's file types in a scratch MIME database, GLib names XISF by its extension and by
  its first bytes, and FITS by ".fit", ".fts" and ".fz" even where the content says nothing.
Exits 77 (skipped) when a tool is missing, non-zero with a sentence on the first fault.
"""
import configparser
import os
import shutil
import subprocess
import sys

DESKTOP, METAINFO, MIME_XML, WORK = sys.argv[1:5]
SYSTEM_MIME = '/usr/share/mime/packages/freedesktop.org.xml'


def fail(message):
    print('check_desktop_files: ' + message)
    sys.exit(1)


for tool in ('desktop-file-validate', 'appstreamcli', 'update-mime-database', 'gio'):
    if not shutil.which(tool):
        print('check_desktop_files: %s is missing (desktop-file-utils, appstream, shared-mime-info, '
              'libglib2.0-bin)' % tool)
        sys.exit(77)
if not os.path.exists(SYSTEM_MIME):
    sys.exit(77)


def run(*args, env=None):
    return subprocess.run(args, capture_output=True, text=True, env=env)


r = run('desktop-file-validate', DESKTOP)
errors = [line for line in r.stdout.splitlines() if ': error: ' in line or ': warning: ' in line]
if r.returncode != 0 or errors:
    fail('desktop-file-validate refuses the entry: ' + r.stdout + r.stderr)
r = run('appstreamcli', 'validate', '--no-net', METAINFO)
if r.returncode != 0:
    fail('appstreamcli refuses the description: ' + r.stdout + r.stderr)

entry = configparser.ConfigParser(interpolation=None)
entry.optionxform = str
entry.read(DESKTOP)
group = entry['Desktop Entry']
if group.get('Exec') != 'orvella %U':
    fail('the entry starts "%s", not "orvella %%U"' % group.get('Exec'))
claimed = [t for t in group.get('MimeType', '').split(';') if t]
with open(METAINFO, encoding='utf-8') as f:
    metainfo = f.read()
name = os.path.basename(DESKTOP)
if '<launchable type="desktop-id">%s</launchable>' % name not in metainfo:
    fail('the description does not launch %s' % name)
if '<icon type="stock">%s</icon>' % group.get('Icon') not in metainfo:
    fail('the description names another icon than the entry (%s)' % group.get('Icon'))

# A scratch MIME database: the desktop's own list and the program's additions.
data = os.path.join(WORK, 'share')
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(os.path.join(data, 'mime', 'packages'))
shutil.copy(SYSTEM_MIME, os.path.join(data, 'mime', 'packages'))
shutil.copy(MIME_XML, os.path.join(data, 'mime', 'packages'))
r = run('update-mime-database', os.path.join(data, 'mime'))
if r.returncode != 0:
    fail('update-mime-database refuses the file types: ' + r.stderr)
known = set()
for folder, _, files in os.walk(os.path.join(data, 'mime')):
    top = os.path.relpath(folder, os.path.join(data, 'mime'))
    known.update(top + '/' + f[:-4] for f in files if f.endswith('.xml') and top != 'packages')
with open(os.path.join(data, 'mime', 'aliases'), encoding='utf-8') as f:
    known.update(line.split()[0] for line in f if line.strip())
for t in claimed:
    if not t.startswith('x-scheme-handler/') and t not in known:
        fail('the entry claims %s, which shared-mime-info does not know' % t)
if 'x-scheme-handler/tavirel' not in claimed:
    fail('the entry does not claim tavirel:// links')

env = dict(os.environ, XDG_DATA_DIRS=data, XDG_DATA_HOME=os.path.join(WORK, 'home'))
cases = [
    ('light.xisf', b'not really', 'image/x-xisf'),
    ('no-extension', b'XISF0100' + bytes(8), 'image/x-xisf'),
    ('light.fit', b'nothing', 'application/fits'),
    ('light.fts', b'nothing', 'application/fits'),
    ('light.fits.fz', b'nothing', 'application/fits'),
    ('light.fz', b'nothing', 'application/fits'),
]
for file_name, content, expected in cases:
    path = os.path.join(WORK, file_name)
    with open(path, 'wb') as f:
        f.write(content)
    r = run('gio', 'info', '-a', 'standard::content-type', path, env=env)
    found = [line.split(':', 3)[-1].strip() for line in r.stdout.splitlines() if 'standard::content-type' in line]
    if found != [expected]:
        fail('%s is %s, not %s' % (file_name, found or r.stderr.strip(), expected))
print('check_desktop_files: the entry, the description and %d file types pass' % len(cases))
