"""Reads a stored mail with Python's email parser (policy=default) and prints
what it found, one item per line, every value hex-encoded UTF-8 or bytes:
  subject HEX / from_name HEX / from_addr HEX / to_name HEX / to_addr HEX /
  cc HEX (addresses joined by ",") / date_ok 0|1 / text HEX /
  attachment NAME_HEX CONTENT_HEX
Usage: mail_dump.py FILE.eml
"""
import email
import email.policy
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)


def out(key, value):
    if isinstance(value, str):
        value = value.encode("utf-8")
    print(key, value.hex())


out("subject", msg["Subject"])
frm = msg["From"].addresses[0]
out("from_name", frm.display_name)
out("from_addr", frm.addr_spec)
to = msg["To"].addresses[0]
out("to_name", to.display_name)
out("to_addr", to.addr_spec)
out("cc", ",".join(a.addr_spec for a in msg["Cc"].addresses) if msg["Cc"] else "")
print("date_ok", 1 if msg["Date"] is not None and msg["Date"].datetime is not None else 0)
body = msg.get_body(preferencelist=("plain",))
out("text", body.get_content())
for part in msg.iter_attachments():
    print("attachment", part.get_filename().encode("utf-8").hex(), part.get_content().hex())
print("defects", sum(len(p.defects) for p in msg.walk()))
