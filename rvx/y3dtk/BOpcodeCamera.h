#pragma once

// Records that tie a model to its views and pictures. Layouts after the
// opcode (a name is a length byte and that many bytes, at most 255):
//
//   Camera '>'         projection byte; position, target, up vector (3
//                      floats each), field (2 floats); [projection & 0x04]
//                      a float; [projection & 0x08] a float
//   View '}'           as Camera, then the view name
//   Texture 't'        name, image name, flags u16, one option byte for
//                      each of the flag bits 0x01 to 0x200 that is set, in
//                      bit order; [0x800] two int32; [0x400] option text
//   Y3D_Image 0xE0     name (its length byte 0 when there is none), int32
//                      width, int32 height, bits-per-pixel byte; tagged
//                      when the toolkit's write flags have 0x20
//
// Y3D_Image announces an image that travels beside the stream, in the
// package; it carries no pixels.

#include <cstdint>

#include "rvx/y3dtk/BOpcodeHandler.h"

// Camera ('>') and View ('}').
class TK_Camera : public BBaseOpcodeHandler {
public:
    explicit TK_Camera(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    void AssignViewName(const char* text) { name.Assign(text); }

    float position[3] = {};
    float target[3] = {};
    float up_vector[3] = {};
    float field[2] = {};
    float projection_value_4 = 0;
    float projection_value_8 = 0;
    uint8_t projection = 0;
    Y3DText name;  // View only
};

class TK_Texture : public BBaseOpcodeHandler {
public:
    // Flag bits 0x01 to 0x200 each bring option byte option[bit number].
    static constexpr int kOptionBytes = 10;
    static constexpr uint16_t kPair = 0x800;
    static constexpr uint16_t kOptionText = 0x400;

    TK_Texture() : BBaseOpcodeHandler('t') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Empties both names, zeroes the flags and frees the option text.
    void ClearState() override;

    void AssignName(const char* text) { name.Assign(text); }
    void AssignImageName(const char* text) { image_name.Assign(text); }

    Y3DText name;
    Y3DText image_name;
    uint16_t flags = 0;
    uint8_t option[kOptionBytes] = {};
    int32_t pair_800[2] = {};
    Y3DText option_text;
};

class Y3D_Image : public BBaseOpcodeHandler {
public:
    Y3D_Image() : BBaseOpcodeHandler(0xE0) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    // Frees the name.
    void ClearState() override;

    // Copies TEXT, or frees the name when it is null.
    void AssignName(const char* text);

    Y3DText name;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bits_per_pixel = 0;
};
