#pragma once

#include "rvxcore/RVXEncodingOutputStream.h"
