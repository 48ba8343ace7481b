/*
 * Holds the step tables for the camera, view, texture and image-announcement records, made into
 * Read and Write by Y3D_RECORD_READ_WRITE. Optional parts are chosen by tests on state already
 * moved: the projection bits, the texture flags and the opcode. For images, the toolkit's write
 * flags decide.
 */
#include "rvx/y3dtk/BOpcodeCamera.h"

#include "rvx/y3dtk/BRecordFields.h"

// Camera and View --------------------------------------------------------

namespace {

using SC = Steps<TK_Camera>;

template <uint8_t Bit>
bool Projection(const TK_Camera& h, const RecordIO&) {
    // Projection 0x0C brings both floats, the 0x04 one first and then the 0x08 one; projection
    // 0x00 brings neither.
    return (h.projection & Bit) != 0;
}
// Camera and View share one class and one table; only the opcode '}' adds the name at the end.
bool IsView(const TK_Camera& h, const RecordIO&) { return h.opcode == '}'; }

constexpr RecordStep<TK_Camera> kCameraSteps[] = {
    SC::opcode(),
    SC::field<&TK_Camera::projection>(),
    SC::field<&TK_Camera::position>(),
    SC::field<&TK_Camera::target>(),
    SC::field<&TK_Camera::up_vector>(),
    SC::field<&TK_Camera::field>(),
    SC::when(Projection<0x04>, SC::field<&TK_Camera::projection_value_4>()),
    SC::when(Projection<0x08>, SC::field<&TK_Camera::projection_value_8>()),
    SC::when(IsView, SC::name<&TK_Camera::name>()),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Camera, kCameraSteps)

// Texture ----------------------------------------------------------------

void TK_Texture::ClearState() {
    BBaseOpcodeHandler::ClearState();
    name.Empty();
    image_name.Empty();
    flags = 0;
    option_text.Release();
}

namespace {

using ST = Steps<TK_Texture>;

template <uint16_t Bit>
bool Flag(const TK_Texture& h, const RecordIO&) {
    return (h.flags & Bit) != 0;
}

OpcodeStatus OptionBytes(TK_Texture& h, RecordIO& io) {
    // Element i is moved only when flag bit i is set, for i from 0 to 9. For example, flags 0x0005
    // move option[0] and then option[2].
    static constexpr ElementStep<TK_Texture> kOption[] = {
        {[](TK_Texture& h, int32_t i, RecordIO& io) { return io.value(h.option[i]); },
         [](const TK_Texture& h, int32_t i, const RecordIO&) { return (h.flags >> i & 1) != 0; }},
    };
    return RunEach(h, io, TK_Texture::kOptionBytes, kOption);
}

// The 0x800 pair comes before the 0x400 option text, which is the reverse of bit order, and both
// follow the option bytes.
constexpr RecordStep<TK_Texture> kTextureSteps[] = {
    ST::opcode(),
    ST::name<&TK_Texture::name>(),
    ST::step([](TK_Texture& h, RecordIO& io) { return io.name(h.image_name, "image name"); }),
    ST::field<&TK_Texture::flags>(),
    ST::step(OptionBytes),
    ST::when(Flag<TK_Texture::kPair>, ST::field<&TK_Texture::pair_800>()),
    ST::when(Flag<TK_Texture::kOptionText>, ST::step([](TK_Texture& h, RecordIO& io) {
                 return io.name(h.option_text, "option text");
             })),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Texture, kTextureSteps)

// Y3D_Image --------------------------------------------------------------

void Y3D_Image::AssignName(const char* text) {
    if (text)
        name.Assign(text);
    else
        name.Release();
}

void Y3D_Image::ClearState() {
    BBaseOpcodeHandler::ClearState();
    name.Release();
}

namespace {

using SI = Steps<Y3D_Image>;

// The on_write wrapper below means this test and the tag run only when writing; the tag is
// recorded after the bits-per-pixel byte.
bool Tagging(const Y3D_Image&, const RecordIO& io) { return (io.toolkit().write_flags & kWriteFlagTagging) != 0; }

constexpr RecordStep<Y3D_Image> kImageSteps[] = {
    SI::opcode(),
    SI::name<&Y3D_Image::name>(),
    SI::field<&Y3D_Image::width>(),
    SI::field<&Y3D_Image::height>(),
    SI::field<&Y3D_Image::bits_per_pixel>(),
    SI::on_write(SI::when(Tagging, SI::step([](Y3D_Image&, RecordIO& io) { return io.toolkit().RecordTag(-1); }))),
};

}  // namespace

Y3D_RECORD_READ_WRITE(Y3D_Image, kImageSteps)
