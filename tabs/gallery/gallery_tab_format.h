// The keys a gallery card adds to its tab's record (tabs/tab_file_format.h), and the
// archived picture: a nested object of class "UIImage" holding the picture's PNG bytes
// and its scale (pixels per point).
#pragma once

namespace gallery_tab_format {

// Boolean: the picture is drawn 1.91 times larger than the card and clipped by it.
inline constexpr char kImageIsCutOffKey[] = "image_is_cut_off";
// The picture object; absent when the card has no picture.
inline constexpr char kThumbnailKey[] = "thumbnail";

inline constexpr char kImageClassName[] = "UIImage";
// Data: PNG bytes.
inline constexpr char kImagePNGKey[] = "png";
// Real: pixels per point; 1 when absent.
inline constexpr char kImageScaleKey[] = "scale";

}  // namespace gallery_tab_format
