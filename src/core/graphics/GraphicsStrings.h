#pragma once
// The operator texts of the persisted graphics objects.

namespace kord {

inline constexpr const char* SUnsupportedGraphicClass = "Only Bitmap and JPEG graphic classes are supported";
// Followed by the format the picture class expects.
inline constexpr const char* SGraphicDataMismatch = "The picture data are not an image of the format ";

} // namespace kord
