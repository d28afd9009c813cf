"""Opens a file on an SMB share, as a Paradox workstation does (reading and
writing shared, deleting not), says "held" and keeps it open until its
standard input closes.

Usage: hold_open.py SMB_CONF SHARE NAME [USER PASSWORD]
(NAME with "\\" separators; without a user, as the guest)
"""
import sys

from samba import credentials
from samba.samba3 import libsmb_samba_internal as libsmb
from samba.samba3 import param as s3param

FILE_SHARE_READ_WRITE = 0x3
FILE_OPEN = 1
READ_WRITE_ACCESS = 0x12019F

conf, share, name = sys.argv[1:4]
user, password = sys.argv[4:6] if len(sys.argv) >= 6 else ("guest", "")
lp = s3param.get_context()
lp.load(conf)
creds = credentials.Credentials()
creds.guess(lp)
creds.set_username(user)
creds.set_password(password)
conn = libsmb.Conn("127.0.0.1", share, lp, creds)
fnum = conn.create(name, DesiredAccess=READ_WRITE_ACCESS, ShareAccess=FILE_SHARE_READ_WRITE,
                   CreateDisposition=FILE_OPEN)
print("held", flush=True)
sys.stdin.read()
conn.close(fnum)
