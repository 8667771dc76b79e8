// PNG files of render targets and images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/texture.h"

namespace vantrel {

/// Writes RGBA8 pixels (rows top first) to `path`: with `alpha` as RGBA, otherwise as RGB.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, bool alpha,
              std::string* error);
/// Reads a PNG as RGBA8, rows top first.
bool readPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba, std::string* error);
/// Writes what `rt` holds. The picture is opaque (RGB) unless `alpha`.
bool writeRenderTexturePng(RenderTexture& rt, const std::string& path, std::string* error, bool alpha = false);

}  // namespace vantrel
