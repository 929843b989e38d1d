#pragma once
#include <string>

namespace vortan {

class Framebuffer;

/// Saves the framebuffer as a 4-bit palette PNG with the colours it shows. False when the
/// file cannot be written.
bool SavePng(const Framebuffer& framebuffer, const std::string& path);

}  // namespace vortan
