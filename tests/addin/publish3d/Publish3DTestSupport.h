#pragma once

// Reading back a part or assembly package: its entries, the records of its
// Y3D stream with the values the road's tests look at, and the counts that
// outside tools (python's zipfile and ElementTree) find.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/rvx/publisher/PublisherTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace p3dtest {

struct Stream {
    pubtest::ReadStream read;                  // every record, as the publisher model's tests read them
    std::vector<std::array<float, 16>> matrices;  // modelling matrices, in order
    std::vector<std::string> views;            // view names
    std::array<float, 2> viewField{};          // of the last view
    std::array<float, 6> bounding{};           // of the last Bounding_Info
    int includes = 0;                          // '<' records

    // Names of the segments opened, in order ("" for unnamed ones).
    std::vector<std::string> Opened() const;
};

Stream ReadStream(const std::string& bytes);

// One shell as a reader of the stream gets it back.
struct Shell {
    uint8_t options = 0;
    std::vector<float> points, normals, parameters;
    std::vector<std::array<int32_t, 3>> triangles;  // as the face list gives them, strips unrolled
};

// The shells of the stream BYTES, in order.
std::vector<Shell> Shells(const std::string& bytes);

struct Package {
    std::map<std::string, std::string> entries;  // by archive name
    std::string stream;                          // the .y3d entry
    int thumbnails = 0;                          // thumbnail image resources in the descriptor
    int objects = 0;                             // Object elements of the object definition
    std::vector<std::string> objectNames;        // their "_name" properties
    std::string units;                           // of the descriptor
    std::vector<std::string> sectionProperties;  // "name=value;category"
};

// Reads PACKAGE with python's zipfile and ElementTree; fails the test when
// either refuses it. PASSWORD opens a protected package.
Package ReadPackage(const std::string& path, const std::string& password = "");

// The image resources of the package at PATH, each extracted into FOLDER.
struct Image {
    std::string role;
    std::string title;
    std::string extents;  // as the descriptor writes them
    std::string file;     // the extracted copy
};
std::vector<Image> Images(const std::string& path, const std::string& folder);
// Its textures: the images but the thumbnail.
std::vector<Image> Textures(const std::string& path, const std::string& folder);

// The words that, put before a command, run it unable to read a file its
// permission bits refuse: none for a user other than root; for root, who
// reads any file, setpriv without the two capabilities that let it. False
// (the test failed naming the tool) when setpriv is missing.
bool WithoutReadOverride(std::vector<std::string>& words);

// Whether the entries of PATH are encrypted (zipfile's flag bit 0).
bool Encrypted(const std::string& path);

// Names of the files below FOLDER (recursively), with their sizes and modes.
std::vector<std::string> Listing(const std::string& folder);

// The host program publishing MODEL into OUTPUT (written over) with a
// temporary folder of its own.
struct HostRun {
    vextest::CommandResult result;
    std::vector<std::string> tmpLeft;  // what the publish left in its temporary folder (Listing)
    bool written = false;              // whether OUTPUT exists afterwards
};
HostRun Publish(const std::string& model, const std::string& output);

}  // namespace p3dtest
