/*
 * Reads back what the host program publishes. ReadStream and Shells walk a Y3D stream's bytes with
 * the toolkit and keep the values of selected opcodes. ReadPackage, Images and Encrypted run
 * python scripts over the zip package and parse the lines they print. Each script helper fails the
 * running test through EXPECT_EQ when python exits nonzero, but still returns whatever it parsed.
 * Publish runs the host with a TMPDIR of its own and lists what is left there.
 */
#include "tests/addin/publish3d/Publish3DTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "rvx/y3dtk/BOpcodeAttributes.h"
#include "rvx/y3dtk/BOpcodeCamera.h"
#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "tests/rvx/package/PackageTestSupport.h"
#include "tests/rvx/package/ReadTestSupport.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/testlib/TestSupport.h"

namespace p3dtest {

std::vector<std::string> Stream::Opened() const {
    std::vector<std::string> names;
    // '(' records open segments; their text is the segment name, kept in stream order.
    for (const pubtest::Record& r : read.records)
        if (r.opcode == '(') names.push_back(r.text);
    return names;
}

Stream ReadStream(const std::string& bytes) {
    Stream stream;
    // The bytes are read twice: once into pubtest records, and once walked with a fresh toolkit so
    // the typed handlers below can be inspected.
    stream.read = pubtest::ReadBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    BStreamFileToolkit toolkit;
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // Each case casts the handler to the type its opcode implies. Matrices and view names are
    // appended, but viewField and bounding are overwritten, so only the last camera and the last
    // Bounding_Info remain.
    y3dtest::WalkBytes(toolkit, data, {0}, [&stream](BBaseOpcodeHandler& handler, OpcodeStatus) {
        switch (handler.Opcode()) {
        case '%': {
            std::array<float, 16> m;
            std::copy(std::begin(static_cast<TK_Matrix&>(handler).matrix),
                      std::end(static_cast<TK_Matrix&>(handler).matrix), m.begin());
            stream.matrices.push_back(m);
            break;
        }
        case '}': {
            auto& camera = static_cast<TK_Camera&>(handler);
            stream.views.push_back(camera.name.c_str());
            stream.viewField = {camera.field[0], camera.field[1]};
            break;
        }
        case 'B':
            std::copy(std::begin(static_cast<TK_Bounding&>(handler).values),
                      std::end(static_cast<TK_Bounding&>(handler).values), stream.bounding.begin());
            break;
        case '<':
            ++stream.includes;
            break;
        }
    });
    return stream;
}

std::vector<Shell> Shells(const std::string& bytes) {
    std::vector<Shell> shells;
    BStreamFileToolkit toolkit;
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    const y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, data, {0}, [&](BBaseOpcodeHandler& h, OpcodeStatus) {
        if (h.Opcode() != 'S') return;
        const auto& s = static_cast<TK_Shell&>(h);
        Shell shell;
        shell.options = s.options;
        shell.points = s.points;
        if (s.normal_count) shell.normals = s.normals;
        if (s.parameter_count) shell.parameters = s.parameters;
        // Option bit 0x04 marks the face list as triangle strips; otherwise each face is a polygon
        // fanned from its first index.
        const bool strips = (s.options & 0x04) != 0;
        for (size_t at = 0; at < s.face_list.size();) {
            // The face list is a run of counts, each followed by that many indices, and the
            // count's sign is dropped. For {4, a, b, c, d}, a polygon gives (a,b,c) and (a,c,d). A
            // strip gives (a,b,c) and (c,b,d), because odd triangles swap their first two indices
            // to keep the winding.
            const int32_t n = std::abs(s.face_list[at]);
            const int32_t* p = &s.face_list[at + 1];
            if (strips) {
                for (int32_t i = 0; i + 2 < n; ++i)
                    shell.triangles.push_back(i % 2 ? std::array<int32_t, 3>{p[i + 1], p[i], p[i + 2]}
                                                    : std::array<int32_t, 3>{p[i], p[i + 1], p[i + 2]});
            } else {
                for (int32_t k = 1; k + 1 < n; ++k) shell.triangles.push_back({p[0], p[k], p[k + 1]});
            }
            // Skips the count itself plus its n indices to reach the next face.
            at += static_cast<size_t>(n) + 1;
        }
        shells.push_back(std::move(shell));
    });
    // An unfinished walk fails the test, yet the shells gathered before the stop are still
    // returned.
    EXPECT_TRUE(walk.finished) << walk.message;
    return shells;
}

Package ReadPackage(const std::string& path, const std::string& password) {
    Package package;
    int code = -1;
    std::string errors;
    vextest::ScratchDir folder;
    // The script's arguments are the archive, the password (empty means none) and the extraction
    // folder. testzip checks every entry's CRC, and each entry is written to a file named by its
    // position. Each printed line is a key, a space and a value.
    const std::string listing = pkgtest::Python(
        "import sys, zipfile\n"
        "import xml.etree.ElementTree as E\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "if sys.argv[2]: z.setpassword(sys.argv[2].encode())\n"
        "assert z.testzip() is None\n"
        "for n, i in enumerate(z.infolist()):\n"
        "    data = z.read(i)\n"
        "    open('%s/%d' % (sys.argv[3], n), 'wb').write(data)\n"
        "    print('entry', i.filename)\n"
        "    if i.filename.endswith('descriptor.xml'):\n"
        "        d = E.fromstring(data)\n"
        "        print('units', d.find('{*}Units').get('type'))\n"
        "        for p in d.findall('{*}Properties/{*}Property'):\n"
        "            print('property', '%s=%s;%s' % (p.get('name'), p.get('value'), p.get('category')))\n"
        "        print('thumbnails', len(d.findall(\".//{*}ImageResource[@role='thumbnail']\")))\n"
        "    elif i.filename.endswith('.xml') and i.filename != 'manifest.xml':\n"
        "        d = E.fromstring(data)\n"
        "        objects = d.findall('.//Objects/Object')\n"
        "        print('objects', len(objects))\n"
        "        for o in objects:\n"
        "            print('object', o.find(\"Properties/Property[@name='_name']\").get('value'))\n",
        {path, password, folder.path()}, &code, &errors);
    EXPECT_EQ(code, 0) << errors;
    std::istringstream in(listing);
    size_t index = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "entry") {
            package.entries[value] = vextest::readText(folder.file(std::to_string(index++)));
            // When several entries end in ".y3d", the last one listed becomes the stream.
            if (value.size() > 4 && value.compare(value.size() - 4, 4, ".y3d") == 0)
                package.stream = package.entries[value];
        } else if (key == "units") {
            package.units = value;
        } else if (key == "property") {
            package.sectionProperties.push_back(value);
        } else if (key == "thumbnails") {
            package.thumbnails = std::stoi(value);
        } else if (key == "objects") {
            package.objects = std::stoi(value);
        } else if (key == "object") {
            package.objectNames.push_back(value);
        }
    }
    return package;
}

std::vector<Image> Images(const std::string& path, const std::string& folder) {
    int code = -1;
    std::string errors;
    // Only the first descriptor.xml is read. Every ImageResource, thumbnails included, is
    // extracted as imageN.jpg whatever its format, and printed as "role|title|extents|path".
    const std::string listing = pkgtest::Python(
        "import sys, zipfile\n"
        "import xml.etree.ElementTree as E\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "d = E.fromstring([z.read(n) for n in z.namelist() if n.endswith('descriptor.xml')][0])\n"
        "for n, i in enumerate(d.findall('.//{*}ImageResource')):\n"
        "    out = '%s/image%d.jpg' % (sys.argv[2], n)\n"
        "    open(out, 'wb').write(z.read(i.get('href')))\n"
        "    print('%s|%s|%s|%s' % (i.get('role'), i.get('title'), i.get('extents'), out))\n",
        {path, folder}, &code, &errors);
    EXPECT_EQ(code, 0) << errors;
    std::vector<Image> images;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        Image image;
        std::istringstream fields(line);
        std::getline(fields, image.role, '|');
        std::getline(fields, image.title, '|');
        std::getline(fields, image.extents, '|');
        // The file field takes the rest of the line, so a '|' in FOLDER stays inside the path.
        std::getline(fields, image.file);
        images.push_back(image);
    }
    return images;
}

std::vector<Image> Textures(const std::string& path, const std::string& folder) {
    std::vector<Image> textures;
    for (const Image& image : Images(path, folder))
        if (image.role != "thumbnail") textures.push_back(image);
    return textures;
}

bool WithoutReadOverride(std::vector<std::string>& words) {
    words.clear();
    // A user other than root gets no prefix words. Root needs setpriv to drop the DAC override and
    // read-search capabilities from the bounding set.
    if (::geteuid() != 0) return true;
    if (!vextest::requireTool("setpriv")) return false;
    words = {"setpriv", "--bounding-set=-dac_override,-dac_read_search"};
    return true;
}

bool Encrypted(const std::string& path) {
    int code = -1;
    std::string errors;
    const std::string flags = pkgtest::Python(
        "import sys, zipfile\n"
        "print(sorted({i.flag_bits & 1 for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.file_size}))\n",
        {path}, &code, &errors);
    EXPECT_EQ(code, 0) << errors;
    // Prints the sorted set of bit 0 over the entries with a nonzero size. The result is "[1]"
    // only when at least one such entry exists and all of them are encrypted; an archive with no
    // nonempty entry prints "[]" and gives false.
    return flags == "[1]\n";
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        // lstat reports a symlink itself rather than its target. Each name is made relative by
        // cutting off the FOLDER prefix, and the mode keeps the permission, setuid, setgid and
        // sticky bits.
        lstat(entry.path().c_str(), &st);
        names.push_back(entry.path().string().substr(folder.size()) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mode & 07777));
    }
    // Sorting makes the listing independent of directory iteration order, so it can be compared
    // across runs.
    std::sort(names.begin(), names.end());
    return names;
}

HostRun Publish(const std::string& model, const std::string& output) {
    vextest::ScratchDir tmp;
    HostRun run;
    // TMPDIR points the host at the scratch folder, which still exists when Listing reads it
    // because tmp lives until the function returns.
    run.result = vextest::run({"env", "TMPDIR=" + tmp.path(), VEX_VEXHOST, "--overwrite", "--output", output, model});
    run.tmpLeft = Listing(tmp.path());
    run.written = std::filesystem::exists(output);
    return run;
}

}  // namespace p3dtest
