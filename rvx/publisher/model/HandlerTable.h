#pragma once

// The opcode handlers that writers ask builders for, one line per getter,
// in the slot order of its builder interface:
//   X(Name, opcode, handler class, light)
// gives get<Name>Handler, which hands out the toolkit's handler of that
// opcode. LIGHT marks the getters whose use turns the default lighting off.
// The shell getter takes two arguments and has a list letter of its own,
// as have the two attribute getters that segments do not offer.

#define RVX_SEGMENT_HANDLERS(X)                            \
    X(CloseSegment, ')', TK_Close_Segment, false)          \
    X(OpenSegment, '(', TK_Open_Segment, false)            \
    X(IncludeSegment, '<', TK_Referenced_Segment, false)   \
    X(StyleSegment, '{', TK_Referenced_Segment, false)

#define RVX_GEOMETRY_HANDLERS(X, SHELL)                    \
    X(AreaLight, 'a', TK_Area_Light, true)                 \
    X(Circle, 'C', TK_Circle, false)                       \
    X(CircularArc, 'c', TK_Circle, false)                  \
    X(CircularChord, 0x5C, TK_Circle, false)               \
    X(CircularWedge, 'w', TK_Circle, false)                \
    X(CuttingPlane, '/', TK_Cutting_Plane, false)          \
    X(DistantLight, 'd', TK_Point, true)                   \
    X(Ellipse, 'E', TK_Ellipse, false)                     \
    X(EllipticalArc, 'e', TK_Ellipse, false)               \
    X(Image, 'i', TK_Image, false)                         \
    X(Line, 'l', TK_Line, false)                           \
    X(LocalLight, '.', TK_Point, true)                     \
    X(NURBSCurve, 'N', TK_NURBS_Curve, false)              \
    X(NURBSSurface, 'A', TK_NURBS_Surface, false)          \
    X(PolyCylinder, 'Q', TK_PolyCylinder, false)           \
    X(Polygon, 'G', TK_Polypoint, false)                   \
    X(Polyline, 'L', TK_Polypoint, false)                  \
    SHELL(Shell, 'S', TK_Shell, false)                     \
    X(SpotLight, '^', TK_Spot_Light, true)                 \
    X(Text, 'T', TK_Text, false)                           \
    X(TextWithEncoding, 'x', TK_Text, false)

#define RVX_FEATURE_HANDLERS(X)                            \
    X(Texture, 't', TK_Texture, false)                     \
    X(TextureMatrix, '$', TK_Matrix, false)

#define RVX_ATTRIBUTE_HANDLERS(X, MODEL_ONLY)              \
    X(Color, '"', TK_Color, false)                         \
    X(ColorMap, 0x0C, TK_Color_Map, false)                 \
    X(ColorRGB, '~', TK_Color_RGB, false)                  \
    X(EdgePattern, 0x0D, TK_Linear_Pattern, false)         \
    X(EdgeWeight, 0x0E, TK_Size, false)                    \
    X(FacePattern, 'P', TK_Enumerated, false)              \
    X(Handedness, 'h', TK_Enumerated, false)               \
    X(Heuristics, 'H', TK_Heuristics, false)               \
    X(LinePattern, '-', TK_Linear_Pattern, false)          \
    X(LineWeight, '=', TK_Size, false)                     \
    X(MarkerSize, '+', TK_Size, false)                     \
    X(MarkerSymbol, 0x40, TK_Enumerated, false)            \
    X(ModellingMatrix, '%', TK_Matrix, false)              \
    X(RenderingOptions, 'R', TK_Rendering_Options, false)  \
    X(Selectability, '!', TK_Selectability, false)         \
    X(TextAlignment, '*', TK_Enumerated, false)            \
    X(TextFont, 'F', TK_Text_Font, false)                  \
    X(TextPath, 0x7C, TK_Point, false)                     \
    X(TextSpacing, 0x20, TK_Size, false)                   \
    X(UserOptions, 'U', TK_User_Options, false)            \
    X(UnicodeOptions, 0x16, TK_Unicode_Options, false)     \
    X(Visibility, 'V', TK_Visibility, false)               \
    MODEL_ONLY(Camera, '>', TK_Camera, false)              \
    MODEL_ONLY(View, '}', TK_Camera, false)

// Declarations of the getters, for the interfaces and their implementers.
#define RVX_HANDLER_GETTER(Name, Opcode, Class, Light) virtual Class* get##Name##Handler();
#define RVX_SHELL_GETTER(Name, Opcode, Class, Light) \
    virtual Class* get##Name##Handler(bool strips, bool skipOptimisation);
#define RVX_HANDLER_OVERRIDE(Name, Opcode, Class, Light) Class* get##Name##Handler() override;
#define RVX_SHELL_OVERRIDE(Name, Opcode, Class, Light) \
    Class* get##Name##Handler(bool strips, bool skipOptimisation) override;
#define RVX_HANDLER_NONE(Name, Opcode, Class, Light)
