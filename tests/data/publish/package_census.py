"""Reads an RVX package with python's zipfile and reports what it holds.

    package_census.py PACKAGE FOLDER

Prints one line per section of the manifest, in manifest order:
    section<TAB>title<TAB>plot order<TAB>paper width x height<TAB>mime types of its
    resources (sorted, comma-separated)
and one line per extracted entry:
    entry<TAB>kind<TAB>path          kind is xml, y2d or jpg
Entries are extracted into FOLDER as <index>.<kind>.
"""
import sys
import xml.etree.ElementTree as ET
import zipfile


def local(tag):
    return tag.rsplit("}", 1)[-1]


def main():
    package, folder = sys.argv[1], sys.argv[2]
    archive = zipfile.ZipFile(package)
    names = archive.namelist()
    manifest = ET.fromstring(archive.read("manifest.xml"))
    for section in manifest.iter():
        if local(section.tag) != "Section":
            continue
        mimes = []
        descriptor = None
        for resource in section.iter():
            if local(resource.tag) != "Resource":
                continue
            if resource.get("role") == "descriptor":
                descriptor = resource.get("href")
            else:
                mimes.append(resource.get("mime"))
        page = ET.fromstring(archive.read(descriptor))
        paper = next(e for e in page.iter() if local(e.tag) == "Paper")
        print("section\t%s\t%s\t%sx%s\t%s" % (page.get("name"), page.get("plotOrder"), paper.get("width"),
                                              paper.get("height"), ",".join(sorted(mimes))))
    for index, name in enumerate(names):
        kind = name.rsplit(".", 1)[-1].lower()
        if kind not in ("xml", "y2d", "jpg"):
            continue
        path = "%s/%d.%s" % (folder, index, kind)
        with open(path, "wb") as out:
            out.write(archive.read(name))
        print("entry\t%s\t%s" % (kind, path))


if __name__ == "__main__":
    main()
