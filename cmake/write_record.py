"""Writes the RECORD of an installed distribution: every file of the package and of its
.dist-info, with its SHA-256 and size, so that pip can list and uninstall it.

Usage: write_record.py SITE_DIR DIST_INFO PACKAGE
"""
import base64
import hashlib
import os
import sys


def main():
    site, dist_info, package = sys.argv[1:4]
    rows = []
    for top in (package, dist_info):
        for directory, subdirectories, files in os.walk(os.path.join(site, top)):
            subdirectories.sort()
            for name in sorted(files):
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, site)
                if relative == os.path.join(dist_info, "RECORD") or "__pycache__" in relative:
                    continue
                with open(path, "rb") as data:
                    content = data.read()
                digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=")
                rows.append("%s,sha256=%s,%d" % (relative, digest.decode("ascii"), len(content)))
    rows.append("%s,," % os.path.join(dist_info, "RECORD"))
    with open(os.path.join(site, dist_info, "RECORD"), "w", encoding="utf-8") as record:
        record.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
