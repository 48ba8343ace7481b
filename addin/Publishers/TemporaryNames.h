#pragma once

// Names of the drawing road's temporary files: from a base path B (the
// publish's private folder and the model's name) and a sheet or pass number
// n written in radix 25 (digits 0 to 9, then a to o).

#include <string>

std::u16string Radix25(int number);

std::u16string SheetDxfPath(const std::u16string& basePath, int sheet);        // B_sheet_index_n.dxf
std::u16string SheetY2DPath(const std::u16string& basePath, int sheet);        // B_sheet_index_n.y2d
std::u16string SheetThumbnailPath(const std::u16string& basePath, int pass);   // Bn.jpg
