#pragma once

// Helpers of the package toolkit tests: writing serializable objects into
// memory, normalising identifiers, and judging XML and packages with outside
// tools.

#include <functional>
#include <string>
#include <vector>

#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXString.h"
#include "rvxcore/RVXUUID.h"

namespace pkgtest {

std::string Utf8(const RVXCore::RVXString& text);

// The UTF-8 text that WRITE produces through a serializer over a memory
// stream (drawing identifiers from IDS, or a fresh source).
std::string Serialize(const std::function<void(RVXToolkit::RVXXMLSerializer&)>& write);
std::string Serialize(RVXCore::RVXUUID& ids, const std::function<void(RVXToolkit::RVXXMLSerializer&)>& write);
std::string Serialize(RVXToolkit::RVXXMLSerializable& object, unsigned flags);

// Replaces each distinct 22-character identifier by "#1", "#2", ... in order
// of first appearance, so that documents can be compared with fixtures.
std::string NormaliseIds(const std::string& text, std::vector<std::string>* found = nullptr);

// The first 32-bit field (little-endian) of a compact identifier.
uint32_t FirstField(const std::string& compactId);

// Runs xmllint --noout on TEXT; expects exit 0 and nothing on stderr.
void ExpectWellFormed(const std::string& text, const std::string& what);

// Compares TEXT (identifiers normalised) with a fixture under
// tests/data/package/ and checks it with xmllint. Set VEX_UPDATE_FIXTURES=1
// to rewrite the fixture.
void ExpectFixture(const std::string& text, const std::string& fixture);

// Runs a python script with Debian's python; returns its standard output.
std::string Python(const std::string& script, const std::vector<std::string>& args, int* exitCode = nullptr,
                   std::string* errors = nullptr);

}  // namespace pkgtest
