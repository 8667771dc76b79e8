// The OpenGL ES 3 headers, in one place.
#pragma once

#include <GLES3/gl3.h>
