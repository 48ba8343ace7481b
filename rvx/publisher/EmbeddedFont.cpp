/*
 * Forwards every call of an embedded font to the implementation it owns, and turns a missing
 * implementation into an exception that names the call. The constructor takes the implementation
 * over and the destructor deletes it. Each forwarding call checks for it anew, so a font built
 * with null still constructs and destroys without error and fails only when used.
 */
#include "rvx/publisher/EmbeddedFont.h"

#include "rvxcore/RVXException.h"

namespace RVXToolkit {

namespace {

// FUNCTION is the qualified name of the forwarding operation.
RVXEmbeddedFontImpl& Require(RVXEmbeddedFontImpl* implementation, const char* function)
{
    // FUNCTION goes into the exception, so the error names the forwarding call, such as
    // RVXToolkit::RVXEmbeddedFont::embed, rather than this helper.
    if (!implementation) RVX_THROW(RVXNullPointerException, u"No implementation provided", function);
    return *implementation;
}

}  // namespace

RVXEmbeddedFont::RVXEmbeddedFont(RVXEmbeddedFontImpl* implementation) : _implementation(implementation) {}

RVXEmbeddedFont::~RVXEmbeddedFont()
{
    // Deleting null does nothing, so a font built without an implementation is destroyed quietly.
    delete _implementation;
    _implementation = nullptr;
}

void RVXEmbeddedFont::embed()
{
    Require(_implementation, "RVXToolkit::RVXEmbeddedFont::embed").embed();
}

RVXCore::RVXInputStream* RVXEmbeddedFont::getInputStream()
{
    // The stream comes straight from the implementation and the font keeps no reference to it, so
    // the caller owns it under the implementation's contract.
    return Require(_implementation, "RVXToolkit::RVXEmbeddedFont::getInputStream").getInputStream();
}

RVXCore::RVXString RVXEmbeddedFont::getFaceName()
{
    return Require(_implementation, "RVXToolkit::RVXEmbeddedFont::getFaceName").getFaceName();
}

RVXCore::RVXString RVXEmbeddedFont::getLogfontName()
{
    return Require(_implementation, "RVXToolkit::RVXEmbeddedFont::getLogfontName").getLogfontName();
}

int32_t RVXEmbeddedFont::getRequest()
{
    return Require(_implementation, "RVXToolkit::RVXEmbeddedFont::getRequest").getRequest();
}

int32_t RVXEmbeddedFont::getPrivilege()
{
    return Require(_implementation, "RVXToolkit::RVXEmbeddedFont::getPrivilege").getPrivilege();
}

int32_t RVXEmbeddedFont::getCharacterCode()
{
    return Require(_implementation, "RVXToolkit::RVXEmbeddedFont::getCharacterCode").getCharacterCode();
}

}  // namespace RVXToolkit
