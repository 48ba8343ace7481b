#pragma once

// The host's growable arrays (ProArrayAlloc and friends). The handle is the
// address of element 0; a header before it holds the count, the capacity
// and the element size.

#include "platform/host/ProToolkit.h"

namespace vexhost {

int arrayAlloc(int count, int elementSize, ProArray* array);
// Inserts COUNT objects before POSITION (-1: at the end).
int arrayAdd(ProArray* array, int position, int count, const void* objects);
int arraySize(ProArray array, int* count);
int arrayFree(ProArray* array);

// A new array holding COUNT objects of SIZE bytes copied from OBJECTS; null on failure.
ProArray arrayOf(const void* objects, int count, int size);

}  // namespace vexhost
