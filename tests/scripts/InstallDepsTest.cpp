// scripts/install-deps against a stand-in package database: dpkg-query
// answers from a folder of one file a package, apt-get writes into it, so
// what the script installs, upgrades and tells can be seen without apt.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/testlib/TestSupport.h"

namespace {

constexpr const char* kFloor = "2.5.0-1+deb12u2";

// dpkg-query -W -f=FORMAT PACKAGE, for the two formats the script uses.
// A package without a file is installed at 1.0; a file holding "missing"
// is not installed.
constexpr const char* kDpkgQuery = R"(#!/bin/sh
format=; package=
for a in "$@"; do
  case "$a" in -W) ;; -f=*) format=${a#-f=} ;; *) package=$a ;; esac
done
version=1.0
[ -f "$STUB_STATE/$package" ] && version=$(cat "$STUB_STATE/$package")
[ "$version" = missing ] && exit 1
case "$format" in
  *db:Status-Status*) printf 'installed %s' "$version" ;;
  *Status*) printf 'install ok installed' ;;
  *Version*) printf '%s' "$version" ;;
  *) printf '%s\t%s\n' "$package" "$version" ;;
esac
)";

// apt-get: "install" gives each named package STUB_INSTALL, "install
// --only-upgrade" gives it STUB_UPGRADE; every call is logged.
constexpr const char* kAptGet = R"(#!/bin/sh
echo "$*" >>"$STUB_STATE/apt.log"
upgrade=no; install=no
for a in "$@"; do
  case "$a" in
    install) install=yes ;;
    --only-upgrade) upgrade=yes ;;
    -*) ;;
    *) if [ $install = yes ]; then
         if [ $upgrade = yes ]; then echo "$STUB_UPGRADE" >"$STUB_STATE/$a"; else echo "$STUB_INSTALL" >"$STUB_STATE/$a"; fi
       fi ;;
  esac
done
)";

constexpr const char* kSudo = "#!/bin/sh\nexec \"$@\"\n";

void writeProgram(const std::string& path, const char* text) {
    vextest::writeFile(path, std::string(text));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

struct Case {
    const char* name;
    const char* lib;      // libexpat1 before the run
    const char* dev;      // libexpat1-dev before the run
    const char* upgrade;  // the version an upgrade brings
    int status;
    const char* told;     // a line the script prints, or ""
    const char* notTold;  // words it must not print, or ""
};

TEST(InstallDeps, TellsAnUpgradeOnlyForAnInstalledPackageBelowTheFloor) {
    const Case cases[] = {
        // Installing a missing package brings a version above the floor:
        // nothing was upgraded.
        {"missing", "2.5.0-1+deb12u5", "missing", "", 0, "installing libexpat1-dev", "upgrading"},
        {"current", "2.5.0-1+deb12u5", "2.5.0-1+deb12u5", "", 0, "", "install"},
        {"below", "2.5.0-1", "2.5.0-1", "2.5.0-1+deb12u5", 0, "upgrading libexpat1 libexpat1-dev", "installing"},
        {"stuck", "2.5.0-1", "2.5.0-1", "2.5.0-1+deb12u1", 1,
         "libexpat1 is older than 2.5.0-1+deb12u2 and no newer version can be installed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vextest::ScratchDir dir;
        const std::string bin = dir.file("bin"), state = dir.file("state");
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
        writeProgram(bin + "/dpkg-query", kDpkgQuery);
        writeProgram(bin + "/apt-get", kAptGet);
        writeProgram(bin + "/sudo", kSudo);
        vextest::writeFile(state + "/libexpat1", std::string(c.lib));
        vextest::writeFile(state + "/libexpat1-dev", std::string(c.dev));

        const char* path = std::getenv("PATH");
        const vextest::CommandResult r = vextest::run(
            {"/usr/bin/env", "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"), "STUB_STATE=" + state,
             std::string("STUB_INSTALL=2.5.0-1+deb12u5"), std::string("STUB_UPGRADE=") + c.upgrade, "/bin/bash",
             std::string(VEX_SCRIPTS) + "/install-deps", "publish"});
        const std::string said = r.output + r.errors;
        EXPECT_EQ(r.exitCode, c.status) << said;
        if (*c.told) {
            EXPECT_NE(said.find(c.told), std::string::npos) << said;
        }
        if (*c.notTold) {
            EXPECT_EQ(said.find(c.notTold), std::string::npos) << said;
        }
        if (c.status == 0) {
            // What the script leaves meets the floor.
            for (const char* p : {"libexpat1", "libexpat1-dev"}) {
                std::string have = vextest::readText(state + "/" + p);
                have.erase(have.find_last_not_of(" \n") + 1);
                const vextest::CommandResult cmp = vextest::run({"dpkg", "--compare-versions", have, "ge", kFloor});
                EXPECT_EQ(cmp.exitCode, 0) << p;
            }
        }
    }
}

}  // namespace
