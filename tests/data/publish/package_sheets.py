"""Checks RVX packages with python's zipfile.

    package_sheets.py PACKAGE...

Prints one line per package: its path, "ok" when every entry's checksum
holds (else the first bad entry's name), and the number of Y2D streams and
of JPEG thumbnails it holds, tab-separated.
"""
import sys
import zipfile


def main():
    for package in sys.argv[1:]:
        with zipfile.ZipFile(package) as archive:
            bad = archive.testzip()
            kinds = [name.rsplit(".", 1)[-1].lower() for name in archive.namelist()]
            print("%s\t%s\t%d\t%d" % (package, "ok" if bad is None else bad, kinds.count("y2d"), kinds.count("jpg")))


if __name__ == "__main__":
    main()
