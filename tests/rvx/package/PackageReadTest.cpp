// Write -> read -> compare: packages written by the package writer are read
// back entry by entry (manifest, every descriptor, every object definition
// document) and the objects read must equal the objects written.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rvx/package/Bookmark.h"
#include "rvx/package/GlobalSection.h"
#include "rvx/package/ObjectDefinitionResource.h"
#include "rvx/package/Section.h"
#include "rvx/package/reader/ObjectDefinitionReader.h"
#include "rvx/package/writer/Manifest.h"
#include "rvx/package/writer/PackageWriter.h"
#include "rvx/package/writer/extensions/6.01/TypeInfoExtension.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "tests/rvx/package/ReadTestSupport.h"
#include "tests/testlib/TestSupport.h"

using RVXCore::RVXString;
using namespace RVXToolkit;
using readtest::PropertyList;
using readtest::Utf8;

namespace {

// What a test wrote, kept alive (the writer's manifest owns the sections)
// so that it can be compared with what is read.
struct WrittenPackage {
    // dir is declared before path because members are initialised in declaration order and path is
    // built with dir.file.
    vextest::ScratchDir dir;
    std::string path = dir.file("package.rvx");
    // A list, so that earlier strings never move when more are added; each buffer stream points
    // into one of these strings.
    std::list<std::string> blobs;
    std::unique_ptr<RVXPackageWriter> writer;
    // Pointers to the objects that were written, used only for comparison. objects and instances
    // keep creation order, which is how ExpectSameDefinitions picks a section's entries by index.
    std::vector<RVXSection*> sections;
    RVXGlobalSection* global = nullptr;
    std::vector<RVXDefinedObject*> objects;
    std::vector<RVXDefinedObjectInstance*> instances;
    std::vector<RVXPropertyContainer*> sharedSets;

    // Stores a copy of the bytes and returns a stream over that stored copy, so the data lives as
    // long as the WrittenPackage.
    RVXCore::RVXInputStream* stream(const std::string& bytes)
    {
        blobs.push_back(bytes);
        return new RVXCore::RVXBufferInputStream(blobs.back().data(), blobs.back().size());
    }
};

RVXProperty* Prop(const char16_t* name, const char16_t* value, const char16_t* category = u"",
                  const char16_t* type = u"", const char16_t* units = u"")
{
    return new RVXProperty(name, value, category, type, units);
}

// A graphic resource with every placement attribute given.
template <typename T>
T* Placed(T* resource, bool show, int orientation)
{
    // The last clip value differs from 4 only in its final digits; ExpectSameNumbers compares
    // exactly, so the read value matches only if the writer keeps full precision.
    const double transform[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10.5, -3.25, 0, 1};
    const double extents[4] = {0, 0, 420, 297};
    const double clip[4] = {1, 2, 3, 4.000000000000001};
    resource->setGraphicAttributes(transform, extents, clip, show, 3, 300, orientation);
    return resource;
}

// Builds one definition resource. A single shared property set is referenced by every object,
// object 0 is the parent of all the others, and instance "1" of object 0 has one child instance
// per other object. With objects = 4, the object ids are empty, "101", "102" and "103", and the
// instances are "1", "1/1", "1/2" and "1/3".
RVXObjectDefinitionResource* Definitions(WrittenPackage& p, const char16_t* element, int objects)
{
    auto* definition = new RVXObjectDefinitionResource(element, RVXRole::ObjectDefinition);
    definition->addProperty(Prop(u"Generator", u"tests"), true);
    auto* shared = new RVXPropertyContainer();
    shared->addProperty(Prop(u"Material", u"Steel", u"Physical"), true);
    shared->addProperty(Prop(u"Density", u"7.85", u"Physical", u"double", u"g/cm3"), true);
    definition->getSharedPropertyContainer().addPropertyContainer(shared);
    // Recorded so the tests can track the shared set; ExpectSameDefinitions reaches it through
    // each object's references.
    p.sharedSets.push_back(shared);
    std::vector<RVXDefinedObject*> made;
    for (int i = 0; i < objects; ++i) {
        auto* object = new RVXDefinedObject(i == 0 ? RVXString() : RVXString(std::to_string(100 + i).c_str()));
        // The parts' name contains characters that must be escaped in XML, so the round trip
        // exercises escaping.
        object->addProperty(Prop(u"Name", i == 0 ? u"Assembly" : u"Part <&\">", u"", u"string"), true);
        object->referencePropertyContainer(shared);
        // made[0] already exists here, because it was pushed when i was 0.
        if (i > 0) made[0]->addChild(object, uint32_t(i));
        definition->addObject(object, uint32_t(i));
        made.push_back(object);
        p.objects.push_back(object);
    }
    // The top instance is added with index 0 and each child with its object's index.
    // ExpectSameDefinitions expects the read sequences to run from 1 in this order.
    RVXDefinedObjectInstance* top = made[0]->instance(u"1");
    top->addProperty(Prop(u"Sheet", u"1"), true);
    definition->addInstance(top, 0);
    p.instances.push_back(top);
    for (int i = 1; i < objects; ++i) {
        RVXDefinedObjectInstance* child = made[size_t(i)]->instance(RVXString(("1/" + std::to_string(i)).c_str()));
        top->addChild(child, uint32_t(i));
        definition->addInstance(child, uint32_t(i));
        p.instances.push_back(child);
    }
    return definition;
}

RVXESheetSection* Sheet(WrittenPackage& p, int number)
{
    const double clip[4] = {5, 5, 415, 292};
    // Sheet 1 gets paper units 0, a white paper colour and a clip; sheet 2 gets units 1, another
    // colour and no clip. The readback checks units only as zero or not zero.
    RVXPaper paper(420, 297.5, number == 1 ? 0 : 1, number == 1 ? 0xFFFFFF : 0x102030, number == 1 ? clip : nullptr, true);
    RVXSource source(u"drawing.drw", u"Pro/ENGINEER", u"SRC-1");
    // Sheet 2 has a non-ASCII name, and that name also prefixes its descriptor href. Sheet 2's
    // colour is white, which the read side reports as 0.
    auto* sheet = new RVXESheetSection(number == 1 ? u"Sheet 1" : u"Sheet \u00e9\u4e2d", u"OBJ-SHEET", 0, &source,
                                       number == 1 ? 0xFF00FF : 0xFFFFFF, &paper);
    sheet->addProperty(Prop(u"Sheet", number == 1 ? u"1" : u"2", u"Sheet"), true);
    sheet->addProperty(Prop(u"Scale", u"1:1"), true);
    // show is true only for sheet 1, and the orientation equals the sheet number.
    auto* graphic = Placed(new RVXGraphicResource(u"Sheet", RVXRole::Graphics2D, u"application/x-y2d", u"author",
                                                  u"description", u"2026-12-14T06:00:00", u"2026-12-14T06:30:00"),
                           number == 1, number);
    // The content is never parsed by the test; only its size is compared with the package entry.
    graphic->attachInputStream(p.stream("(Y2D V06.00)(EndOfRVX)"), 0);
    graphic->addProperty(Prop(u"Layer", u"0", u"Drawing"), true);
    auto* thumbnail = new RVXImageResource(u"Thumbnail", RVXRole::Thumbnail, u"image/jpeg", u"", u"", u"", u"");
    const double original[4] = {0, 0, 640, 480};
    thumbnail->setImageAttributes(24, true, true, 150, original);
    thumbnail->attachInputStream(p.stream(std::string("\xFF\xD8\xFF\xE0 jpeg", 9)), 0);
    sheet->addResource(graphic, true, true, true);
    sheet->addResource(thumbnail, true, true, true);
    // One object and one instance per sheet, so sheet n's entries sit at index n-1 in p.objects
    // and p.instances.
    sheet->addResource(Definitions(p, u"PageObjectDefinition", 1), true, true, true, graphic);
    return sheet;
}

RVXEBodySection* Body(WrittenPackage& p)
{
    RVXUnits units(3);
    RVXSource source(u"assembly.asm", u"Pro/ENGINEER", u"");
    auto* body = new RVXEBodySection(u"Assembly", u"", 0, &source, &units);
    // The same property name is added twice with different values; the section comparison requires
    // the read list to be identical to the written one, whatever addProperty keeps.
    body->addProperty(Prop(u"Mass", u"12.5", u"Model", u"double", u"kg"), true);
    body->addProperty(Prop(u"Mass", u"13", u"Model", u"double", u"kg"), true);
    auto* model = Placed(new RVXGraphicResource(u"Model", RVXRole::Graphics3D, u"application/x-y3d", u"", u"", u"", u""),
                         true, 0);
    model->attachInputStream(p.stream("; HSF V10.00 ; Y3D V01.00"), 0);
    // An untitled texture with no original extents; these are the empty cases of the image
    // attributes.
    auto* texture = new RVXImageResource(u"", RVXRole::Texture, u"image/png", u"", u"", u"", u"");
    texture->setImageAttributes(32, false, false, 0, nullptr);
    texture->attachInputStream(p.stream("\x89PNG"), 0);
    auto* font = new RVXFontResource(7, 2, 2, u"Arial Unicode", u"Arial");
    font->attachInputStream(p.stream("font bytes"), 0);
    font->addProperty(Prop(u"Family", u"Sans"), true);
    body->addResource(model, true, true, true);
    body->addResource(texture, true, true, true, model);
    body->addResource(font, true, true, true);
    // Four objects and four instances, at indices 0 to 3 since no sheet is written in this test.
    body->addResource(Definitions(p, u"SpaceObjectDefinition", 4), true, true, true);
    return body;
}

template <typename Global>
Global* MakeGlobal(WrittenPackage& p)
{
    // composeName sets the section's name; for a global section, ExpectSameSection expects that
    // name to come back as the title.
    auto* global = new Global(RVXString(), u"Shared");
    global->composeName(u"shared");
    global->addProperty(Prop(u"Project", u"Vexlon"), true);
    // The role is a plain string rather than an RVXRole constant.
    auto* legend = new RVXImageResource(u"Legend", u"preview", u"image/png", u"", u"", u"", u"");
    legend->attachInputStream(p.stream("\x89PNG legend"), 0);
    global->addResource(legend, true, true, true);
    // Tree: root holds A and E; A holds B and C; B holds D. ExpectSameBookmarks compares names,
    // hrefs and child order at every level.
    auto* root = new RVXBookmark();
    auto* a = new RVXBookmark(u"A", u"#a");
    auto* b = new RVXBookmark(u"B", u"");
    b->addChildBookmark(new RVXBookmark(u"D", u"#d"));
    a->addChildBookmark(b);
    a->addChildBookmark(new RVXBookmark(u"C", u"#c"));
    root->addChildBookmark(a);
    root->addChildBookmark(new RVXBookmark(u"E", u"#e"));
    global->receiveBookmark(root);
    p.global = global;
    return global;
}

void ExpectSameNumbers(const double* written, const double* read, size_t count, const char* what)
{
    // Exact equality with no tolerance; the label and the index say which element differed.
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(written[i], read[i]) << what << " " << i;
}

void ExpectSameResource(RVXResource* written, RVXResource* read)
{
    SCOPED_TRACE(Utf8(written->role()));
    EXPECT_EQ(Utf8(read->role()), Utf8(written->role()));
    EXPECT_EQ(Utf8(read->mime()), Utf8(written->mime()));
    EXPECT_EQ(Utf8(read->title()), Utf8(written->title()));
    EXPECT_EQ(read->size(), written->size());
    EXPECT_EQ(Utf8(read->objectId()), Utf8(written->objectId()));
    EXPECT_EQ(Utf8(read->parentObjectId()), Utf8(written->parentObjectId()));
    // Property lists are compared for every resource except object definition resources.
    if (!dynamic_cast<RVXObjectDefinitionResource*>(written)) {
        EXPECT_EQ(PropertyList(*read), PropertyList(*written));
    }
    // The read resource must be of the same kind as the written one before the kind-specific
    // checks below.
    EXPECT_EQ(dynamic_cast<RVXGraphicResource*>(read) != nullptr,
              dynamic_cast<RVXGraphicResource*>(written) != nullptr);
    EXPECT_EQ(dynamic_cast<RVXImageResource*>(read) != nullptr, dynamic_cast<RVXImageResource*>(written) != nullptr);
    EXPECT_EQ(dynamic_cast<RVXFontResource*>(read) != nullptr, dynamic_cast<RVXFontResource*>(written) != nullptr);
    if (auto* w = dynamic_cast<RVXGraphicResource*>(written)) {
        auto* r = dynamic_cast<RVXGraphicResource*>(read);
        // An ASSERT fails only this function, so the caller goes on with the next resource.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->show(), w->show());
        EXPECT_EQ(r->zOrder(), w->zOrder());
        EXPECT_EQ(r->effectiveResolution(), w->effectiveResolution());
        EXPECT_EQ(r->orientation(), w->orientation());
        ExpectSameNumbers(w->clip(), r->clip(), 4, "clip");
        ExpectSameNumbers(w->extents(), r->extents(), 4, "extents");
        ExpectSameNumbers(w->transform(), r->transform(), 16, "transform");
        EXPECT_EQ(Utf8(r->author()), Utf8(w->author()));
        EXPECT_EQ(Utf8(r->description()), Utf8(w->description()));
        EXPECT_EQ(Utf8(r->creationTime()), Utf8(w->creationTime()));
        EXPECT_EQ(Utf8(r->modificationTime()), Utf8(w->modificationTime()));
    }
    if (auto* w = dynamic_cast<RVXImageResource*>(written)) {
        auto* r = dynamic_cast<RVXImageResource*>(read);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->colorDepth(), w->colorDepth());
        EXPECT_EQ(r->invertColors(), w->invertColors());
        EXPECT_EQ(r->scanned(), w->scanned());
        EXPECT_EQ(r->scannedResolution(), w->scannedResolution());
        ExpectSameNumbers(w->originalExtents(), r->originalExtents(), 4, "originalExtents");
    }
    if (auto* w = dynamic_cast<RVXFontResource*>(written)) {
        auto* r = dynamic_cast<RVXFontResource*>(read);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->request(), w->request());
        EXPECT_EQ(r->privilege(), w->privilege());
        EXPECT_EQ(r->characterCode(), w->characterCode());
        EXPECT_EQ(Utf8(r->logfontName()), Utf8(w->logfontName()));
        EXPECT_EQ(Utf8(r->canonicalName()), Utf8(w->canonicalName()));
    }
}

void ExpectSameBookmarks(const RVXBookmark* written, const RVXBookmark* read)
{
    // A failed ASSERT ends only this call, so sibling subtrees are still compared by the caller.
    ASSERT_TRUE(read);
    EXPECT_EQ(Utf8(read->name()), Utf8(written->name()));
    EXPECT_EQ(Utf8(read->href()), Utf8(written->href()));
    // Children are indexed in pairs below, so the counts must match first.
    ASSERT_EQ(read->children().size(), written->children().size());
    for (size_t i = 0; i < written->children().size(); ++i) ExpectSameBookmarks(written->children()[i], read->children()[i]);
}

// Reads the descriptor of READ and compares the section with WRITTEN;
// returns the bytes each resource gives through the package.
void ExpectSameSection(RVXSection* written, RVXSection* read, readtest::MemoryPackage& package)
{
    SCOPED_TRACE(Utf8(written->name()));
    EXPECT_EQ(Utf8(read->type()), Utf8(written->type()));
    EXPECT_EQ(Utf8(read->name()), Utf8(written->name()));
    EXPECT_EQ(Utf8(read->source().href()), Utf8(written->source().href()));
    EXPECT_EQ(Utf8(read->source().provider()), Utf8(written->source().provider()));
    EXPECT_EQ(Utf8(read->source().objectId()), Utf8(written->source().objectId()));

    // Reading the descriptor fills in the title, version, plot order and properties checked below.
    RVXResource* descriptor = read->readDescriptor(nullptr);
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(Utf8(descriptor->href()), Utf8(written->name()) + "\\descriptor.xml");

    bool global = dynamic_cast<RVXGlobalSection*>(written) != nullptr;
    // The descriptor's "name" is the title; a global section writes its name there.
    EXPECT_EQ(Utf8(read->title()), Utf8(global ? written->name() : written->title()));
    // Compared at two significant digits: 6.0 and 6.01 both format as "6.0".
    EXPECT_EQ(Utf8(FormatText("%#0.2g", read->version())), Utf8(FormatText("%#0.2g", written->version())));
    EXPECT_EQ(read->plotOrder(), written->plotOrder());
    EXPECT_EQ(PropertyList(*read), PropertyList(*written));

    EXPECT_EQ(read->resourceCount(), written->resourceCount());
    std::unique_ptr<RVXResourceContainer::ResourceKVIterator> it(written->getResourcesByRole());
    for (; it->valid(); it->next()) {
        RVXResource* w = it->value();
        // A non-empty packagePath takes precedence over href as the key into both the read section
        // and the package entries.
        RVXString href = w->packagePath().bytes() ? w->packagePath() : w->href();
        RVXResource* r = read->findResourceByHREF(href);
        ASSERT_TRUE(r) << Utf8(href);
        ExpectSameResource(w, r);
        std::unique_ptr<RVXCore::RVXInputStream> bytes(r->getInputStream(false));
        ASSERT_TRUE(bytes) << Utf8(href);
        // The bytes the read resource offers must equal the size of the package entry at that
        // path.
        EXPECT_EQ(bytes->available(), package.entries[Utf8(href)].size());
    }

    if (auto* w = dynamic_cast<RVXESheetSection*>(written)) {
        auto* r = dynamic_cast<RVXESheetSection*>(read);
        ASSERT_TRUE(r);
        EXPECT_EQ(Utf8(r->objectId()), Utf8(w->objectId()));
        // A written colour of white, 0xFFFFFF, is read back as 0; any other colour, such as sheet
        // 1's 0xFF00FF, must come back unchanged.
        EXPECT_EQ(r->color(), w->color() == 0xFFFFFF ? 0u : w->color());
        ASSERT_TRUE(r->paper());
        EXPECT_EQ(r->paper()->units() == 0, w->paper()->units() == 0);
        EXPECT_EQ(r->paper()->width(), w->paper()->width());
        EXPECT_EQ(r->paper()->height(), w->paper()->height());
        EXPECT_EQ(r->paper()->color(), w->paper()->color());
        ExpectSameNumbers(w->paper()->clip(), r->paper()->clip(), 4, "paper clip");
    }
    if (auto* w = dynamic_cast<RVXEBodySection*>(written)) {
        auto* r = dynamic_cast<RVXEBodySection*>(read);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->units());
        EXPECT_EQ(Utf8(r->units()->type()), Utf8(w->units()->type()));
    }
    if (auto* w = dynamic_cast<RVXGlobalSection*>(written)) {
        auto* r = dynamic_cast<RVXGlobalSection*>(read);
        ASSERT_TRUE(r);
        ExpectSameBookmarks(w->bookmarks(), r->bookmarks());
    }
}

std::vector<std::string> Ids(const std::vector<RVXString>& ids)
{
    std::vector<std::string> list;
    for (const RVXString& id : ids) list.push_back(Utf8(id));
    return list;
}

// The set's properties go into a temporary container so they can be listed the same way as the
// written containers; a null set or property list gives an empty list.
std::vector<std::string> SetProperties(RVXObjectDefinition::_tPropertySet* set)
{
    std::vector<std::string> list;
    if (set && set->properties) {
        RVXPropertyContainer container;
        for (RVXProperty* p : *set->properties) container.addProperty(p, false);
        list = PropertyList(container);
    }
    return list;
}

void ExpectSameDefinitions(WrittenPackage& p, RVXSection* read, size_t firstObject, size_t objects,
                           size_t firstInstance, size_t instances)
{
    std::unique_ptr<RVXObjectDefinition> definition(read->getObjectDefinition());
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->objectCount(), objects);
    EXPECT_EQ(definition->instanceCount(), instances);
    for (size_t i = firstObject; i < firstObject + objects; ++i) {
        RVXDefinedObject* w = p.objects[i];
        RVXDefinedObject* r = definition->findObject(w->id());
        ASSERT_TRUE(r) << Utf8(w->id());
        EXPECT_EQ(PropertyList(*r), PropertyList(*w));
        RVXPropertyContainer::ContainerList referenced;
        w->getReferencedPropertyContainers(referenced);
        ASSERT_EQ(r->propertyReferences().size(), referenced.size());
        for (size_t k = 0; k < referenced.size(); ++k) {
            EXPECT_EQ(Utf8(r->propertyReferences()[k]), Utf8(referenced[k]->id()));
            // Each referenced set must be readable by its id with the same properties.
            EXPECT_EQ(SetProperties(definition->findPropertySet(referenced[k]->id())), PropertyList(*referenced[k]));
        }
    }
    std::vector<std::string> children;
    for (size_t i = firstInstance; i < firstInstance + instances; ++i) {
        RVXDefinedObjectInstance* w = p.instances[i];
        RVXDefinedObjectInstance* r = definition->findInstance(w->id());
        ASSERT_TRUE(r) << Utf8(w->id());
        EXPECT_EQ(Utf8(r->objectId()), Utf8(w->object()->id()));
        EXPECT_EQ(Utf8(r->nodes()), Utf8(w->nodes()));
        EXPECT_EQ(r->sequence(), uint32_t(i - firstInstance + 1));
        EXPECT_EQ(PropertyList(*r), PropertyList(*w));
        if (i > firstInstance) children.push_back(Utf8(w->id()));
    }
    EXPECT_EQ(Ids(definition->findInstance(p.instances[firstInstance]->id())->childIds()), children);
}

// Parses the manifest with MANIFEST bound to PACKAGE and compares it with
// what the writer's manifest holds.
void ExpectSameManifest(WrittenPackage& p, RVXManifest& read, readtest::MemoryPackage& package)
{
    readtest::TextStream stream(package.entries["manifest.xml"], 1000);
    // The manifest entry is parsed from memory, and the sections' descriptors are later read
    // through the package reader bound to the manifest.
    RVXSection::_parseDocument(read, stream);
    // The manifest version is 6.0 even when the package header says V06.01.
    EXPECT_EQ(read.version(), 6.0);
    EXPECT_EQ(read.interfaceCount(), 1u);
    // The expected interface follows the type of the first written section.
    const RVXCore::RVXString interfaceId = dynamic_cast<RVXESheetSection*>(p.sections[0]) ? RVXInterfaceId::ESheet : RVXInterfaceId::EBody;
    ASSERT_TRUE(read.findInterface(interfaceId));
    EXPECT_EQ(Utf8(read.findInterface(interfaceId)->href()), Utf8(RVXInterfaceId::ViewerHref));
    EXPECT_EQ(PropertyList(read), PropertyList(p.writer->getManifestProperties()));
    ASSERT_EQ(read.sections().size(), p.sections.size());
    ASSERT_EQ(read.globalSections().size(), 1u);
    // The manifest's id must be present and exactly 44 bytes long.
    EXPECT_EQ(read.objectId().bytes(), 44u);
}

}  // namespace

TEST(PackageRead, SheetPackageReadsBackAsWritten)
{
    WrittenPackage p;
    p.writer.reset(new RVXPackageWriter(RVXCore::RVXFile(p.path.c_str()), u""));
    for (int n = 1; n <= 2; ++n) {
        p.sections.push_back(Sheet(p, n));
        p.writer->addSection(p.sections.back());
    }
    p.writer->addGlobalSection(MakeGlobal<RVXESheetGlobalSection>(p));
    p.writer->write(u"PTC", u"Pro/ENGINEER", u"Wildfire 2.0", u"Norvalen", u"1.0", 9);
    // Without an extension the package header reads V06.00.
    EXPECT_EQ(vextest::readText(p.path).substr(0, 12), "(RVX V06.00)");

    readtest::MemoryPackage package;
    package.entries = readtest::ReadEntries(p.path);
    // The reader is bound before ExpectSameManifest parses, because the sections read their
    // descriptors through it.
    RVXManifest manifest(RVXString{});
    manifest.setPackageReader(&package);
    ExpectSameManifest(p, manifest, package);
    for (size_t i = 0; i < p.sections.size(); ++i) {
        ASSERT_TRUE(dynamic_cast<RVXESheetSection*>(manifest.sections()[i]));
        ExpectSameSection(p.sections[i], manifest.sections()[i], package);
        // Sheet i owns object i and instance i, one of each.
        ExpectSameDefinitions(p, manifest.sections()[i], i, 1, i, 1);
    }
    ASSERT_TRUE(dynamic_cast<RVXESheetGlobalSection*>(manifest.globalSections()[0]));
    ExpectSameSection(p.global, manifest.globalSections()[0], package);
}

TEST(PackageRead, BodyPackageReadsBackAsWritten)
{
    WrittenPackage p;
    // With the type-info extension for the body interface, the header becomes V06.01.
    p.writer.reset(new RVXPackageWriter(RVXCore::RVXFile(p.path.c_str()), u"",
                                        new RVXPackageVersionTypeInfoExtension(RVXInterfaceId::EBody)));
    p.sections.push_back(Body(p));
    p.writer->addSection(p.sections.back());
    p.writer->addGlobalSection(MakeGlobal<RVXEBodyGlobalSection>(p));
    p.writer->write(u"PTC", u"Pro/ENGINEER", u"Wildfire 2.0", u"Norvalen", u"1.0", 9);
    EXPECT_EQ(vextest::readText(p.path).substr(0, 12), "(RVX V06.01)");

    readtest::MemoryPackage package;
    package.entries = readtest::ReadEntries(p.path);
    RVXManifest manifest(RVXString{});
    manifest.setPackageReader(&package);
    ExpectSameManifest(p, manifest, package);
    ASSERT_TRUE(dynamic_cast<RVXEBodySection*>(manifest.sections()[0]));
    ExpectSameSection(p.sections[0], manifest.sections()[0], package);
    // All four objects and instances belong to the single body section.
    ExpectSameDefinitions(p, manifest.sections()[0], 0, 4, 0, 4);
    ASSERT_TRUE(dynamic_cast<RVXEBodyGlobalSection*>(manifest.globalSections()[0]));
    ExpectSameSection(p.global, manifest.globalSections()[0], package);
}
