#!/usr/bin/env python3
"""Writes the LDIF that scripts/test-directory loads into its directories.

Kept in Python so that DN escaping and base64 for non-ASCII values are done
by rule rather than by hand. The user list and lastLogon values are documented
at the top of scripts/test-directory; keep both in step.
"""
import base64
import sys

SAMBA_BASE = "DC=sentaro,DC=test"
SAMBA_USERS = "CN=Users," + SAMBA_BASE
SAMBA_BULK_OU = "OU=Bulk," + SAMBA_BASE
REALM_DNS = "sentaro.test"

PAGED_BASE = "dc=paged,dc=test"
PAGED_PEOPLE = "ou=people," + PAGED_BASE
PAGED_USERS = 1200

# (cn, sAMAccountName, lastLogon FILETIME); the special names are chosen to
# break naive DN, CSV, HTML and UTF-16 handling.
SEED_USERS = [
    ("Doe, John", "odd.comma", 0),
    ("Less <than> Greater", "odd.angle", 0),
    ("Smith & Jones", "odd.amp", 0),
    ('Quote "The" User', "odd.quote", 0),
    ("Zoë Ærø Éclair", "odd.accent", 0),
    ("Emoji \U0001F600 User", "odd.emoji", 0),
    ("Back\\slash; Plus+Hash#", "odd.escape", 0),
    ("Alice Anders", "alice", 133100000000000000),  # 2022-10-11 22:13:20 UTC
    ("Bob Brown", "bob", 133200000000000000),  # 2023-02-04 16:00:00 UTC
    ("Carol Clark", "carol", 133300000000000000),  # 2023-05-31 09:46:40 UTC
    ("Dave Dawson", "dave", 133400000000000000),  # 2023-09-24 03:33:20 UTC
    ("Erin Evans", "erin", 133500000000000000),  # 2024-01-17 21:20:00 UTC
    ("Never Logged On", "ll.never", 0),
    # 2024-01-15 09:30:00 UTC
    ("Winter Logon", "ll.winter", 133497846000000000),
    # 2024-07-15 14:45:30.1234567 UTC
    ("Summer Logon", "ll.summer", 133655283301234567),
    # 0x01D0000000000000: 2014-11-14 11:41:59.3744384 UTC, low 32 bits zero
    ("Low Word Zero", "ll.lowzero", 0x01D0000000000000),
]

BULK_LASTLOGON_BASE = 133000000000000000  # 2022-06-18 04:26:40 UTC
HOUR = 36000000000
DAY = 24 * HOUR


def dn_escape(value):
    """Escapes an RDN value as RFC 4514 asks."""
    out = []
    for i, ch in enumerate(value):
        if ch in ',+"\\<>;=':
            out.append("\\" + ch)
        elif ch == "#" and i == 0:
            out.append("\\#")
        elif ch == " " and (i == 0 or i == len(value) - 1):
            out.append("\\ ")
        else:
            out.append(ch)
    return "".join(out)


def line(attr, value):
    """One LDIF line, base64 when the value is not a safe ASCII string."""
    value = str(value)
    safe = (
        value.isascii()
        and value[:1] not in (" ", ":", "<")
        and not value.endswith(" ")
        and "\n" not in value
        and "\r" not in value
        and "\0" not in value
    )
    if safe:
        return "%s: %s" % (attr, value)
    return "%s:: %s" % (attr, base64.b64encode(value.encode("utf-8")).decode("ascii"))


def samba_user(cn, sam, parent, last_logon=None):
    dn = "CN=%s,%s" % (dn_escape(cn), parent)
    rows = [
        line("dn", dn),
        "objectClass: user",
        line("cn", cn),
        line("sAMAccountName", sam),
        line("userPrincipalName", "%s@%s" % (sam, REALM_DNS)),
        line("displayName", cn),
    ]
    if last_logon is not None:
        rows.append("lastLogon: %d" % last_logon)
    return "\n".join(rows) + "\n\n"


def samba_seed():
    """The seed users under CN=Users, added with the relax control."""
    return "".join(samba_user(cn, sam, SAMBA_USERS, ll) for cn, sam, ll in SEED_USERS)


def samba_lastlogon():
    """Resets the seed users' lastLogon (applied with the relax control)."""
    out = []
    for cn, _, value in SEED_USERS:
        dn = "CN=%s,%s" % (dn_escape(cn), SAMBA_USERS)
        out.append(
            "%s\nchangetype: modify\nreplace: lastLogon\nlastLogon: %d\n-\n\n"
            % (line("dn", dn), value)
        )
    return "".join(out)


def bulk_last_logon(i):
    return 0 if i % 10 == 0 else BULK_LASTLOGON_BASE + i * HOUR


def samba_bulk(first, last):
    out = []
    if first == 1:
        out.append("dn: %s\nobjectClass: organizationalUnit\nou: Bulk\n\n" % SAMBA_BULK_OU)
    for i in range(first, last + 1):
        out.append(
            samba_user("Bulk User %05d" % i, "bulk%05d" % i, SAMBA_BULK_OU, bulk_last_logon(i))
        )
    return "".join(out)


def paged_last_logon(i):
    return 0 if i % 10 == 0 else BULK_LASTLOGON_BASE + i * DAY


def paged_data(reader_hash):
    out = [
        "dn: %s\nobjectClass: dcObject\nobjectClass: organization\ndc: paged\no: Paged Test\n\n"
        % PAGED_BASE,
        "dn: %s\nobjectClass: organizationalUnit\nou: people\n\n" % PAGED_PEOPLE,
        "dn: cn=reader,%s\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\n"
        "cn: reader\n%s\n\n" % (PAGED_BASE, line("userPassword", reader_hash)),
    ]
    for i in range(1, PAGED_USERS + 1):
        cn = "Paged User %04d" % i
        dn = "cn=%s,%s" % (cn, PAGED_PEOPLE)
        rows = [
            "dn: " + dn,
            "objectClass: user",
            "cn: " + cn,
            "name: " + cn,
            "distinguishedName: " + dn,
            "sAMAccountName: paged%04d" % i,
            "lastLogon: %d" % paged_last_logon(i),
        ]
        out.append("\n".join(rows) + "\n\n")
        if i == 1:
            out.append(paged_newcomer())
    return "".join(out)


def paged_newcomer():
    """A user without lastLogon, loaded (and so returned) between the first two people.

    Outside ou=people, so the people and their lastLogon values still count PAGED_USERS."""
    cn = "Paged Newcomer"
    dn = "cn=%s,%s" % (cn, PAGED_BASE)
    return (
        "dn: %s\nobjectClass: user\ncn: %s\nname: %s\ndistinguishedName: %s\nsAMAccountName: paged.newcomer\n\n"
        % (dn, cn, cn, dn)
    )


BENCH_BASE = "dc=bench,dc=test"
BENCH_PEOPLE = "ou=people," + BENCH_BASE
MINUTE = 600000000


def bench_last_logon(i):
    return 0 if i % 10 == 0 else BULK_LASTLOGON_BASE + i * MINUTE


def bench_data(users, reader_hash):
    """The benchmark slapd's users, written in pieces: 100,000 of them make about 25 MB."""
    out = sys.stdout.buffer
    out.write(
        (
            "dn: %s\nobjectClass: dcObject\nobjectClass: organization\ndc: bench\no: Bench\n\n"
            "dn: %s\nobjectClass: organizationalUnit\nou: people\n\n"
            "dn: cn=reader,%s\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\n"
            "cn: reader\n%s\n\n" % (BENCH_BASE, BENCH_PEOPLE, BENCH_BASE, line("userPassword", reader_hash))
        ).encode("ascii")
    )
    for i in range(1, users + 1):
        cn = "Bench User %06d" % i
        dn = "cn=%s,%s" % (cn, BENCH_PEOPLE)
        out.write(
            (
                "dn: %s\nobjectClass: user\ncn: %s\nname: %s\ndistinguishedName: %s\nlastLogon: %d\n\n"
                % (dn, cn, cn, dn, bench_last_logon(i))
            ).encode("ascii")
        )


def main(argv):
    cmd = argv[1] if len(argv) > 1 else ""
    if cmd == "samba-seed":
        text = samba_seed()
    elif cmd == "samba-lastlogon":
        text = samba_lastlogon()
    elif cmd == "samba-bulk":
        text = samba_bulk(int(argv[2]), int(argv[3]))
    elif cmd == "paged-data":
        text = paged_data(argv[2])
    elif cmd == "bench-data":
        bench_data(int(argv[2]), argv[3])
        return 0
    else:
        sys.stderr.write(
            "usage: lib-ldif.py samba-seed | samba-lastlogon | samba-bulk FIRST LAST"
            " | paged-data READER_HASH | bench-data USERS READER_HASH\n"
        )
        return 2
    sys.stdout.buffer.write(text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
