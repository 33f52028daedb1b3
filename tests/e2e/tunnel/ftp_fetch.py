"""Downloads one file over FTP in active mode (the client's PORT command)
and compares it byte for byte with the expected file.

    ftp_fetch.py HOST NAME EXPECTED_FILE
Exit status 0 when the bytes match; the reason on stderr otherwise.
"""
import ftplib
import sys


def main():
    host, name, expected_path = sys.argv[1:4]
    with open(expected_path, "rb") as f:
        expected = f.read()
    got = bytearray()
    ftp = ftplib.FTP()
    ftp.connect(host, 21, timeout=10)
    ftp.login()
    ftp.set_pasv(False)
    ftp.retrbinary("RETR " + name, got.extend)
    ftp.quit()
    if bytes(got) != expected:
        sys.stderr.write("received %d bytes, expected %d; first difference at %s\n" % (
            len(got), len(expected),
            next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                 min(len(got), len(expected)))))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
