/*
 * Checks that a new drawing is non-empty and that destroying it reports 1.
 */
#include <gtest/gtest.h>
#include "addin/dxf/DxfLibrary.h"
// A value-initialized dxf_drawing serves as the empty handle to compare against.
TEST(Dxf, Create) { dxf_drawing d = dxf_drawing_create(); EXPECT_NE(d, dxf_drawing{}); EXPECT_EQ(dxf_drawing_destroy(d), 1); }
